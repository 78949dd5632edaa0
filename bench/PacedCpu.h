#pragma once

#include <string>

#include <netinet/in.h>
#include <sys/types.h>

// CPU a server process uses, as a share of one core, while `clients`
// connections each send a 207 and then a 208 `hz` times a second for
// `seconds`; with clients 0 it only waits, for the idle figure. Negative on
// a failed request (error says which).
double measurePacedCpu(const sockaddr_in& address, pid_t pid, int clients, int hz, double seconds,
                       std::string* error);
