#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

// Small POSIX socket helpers shared by the load tools (IPv4 only: the tools
// talk to loopback or to one given host).
namespace sockutil {

// Resolves host (a dotted address or a name) to an IPv4 address.
bool resolve(const std::string& host, std::uint16_t port, sockaddr_in& out, std::string* error);

// Starts a non-blocking connect; the socket becomes writable once it is
// connected or failed. -1 on an immediate failure (errno set).
int startConnect(const sockaddr_in& address);

// Connects with a time limit and returns a blocking socket, or -1.
int connectWithTimeout(const sockaddr_in& address, int timeoutMs, std::string* error);

// The pending error of a socket after a non-blocking connect (0 when connected).
int pendingError(int fd);

bool setNonBlocking(int fd, bool on);
void setNoDelay(int fd);

// Closes the socket so the peer sees a reset instead of an orderly close.
void closeWithReset(int fd);

// A loopback port that was free a moment ago, or 0.
std::uint16_t findFreePort();

// Raises the soft open-file limit to the hard one; returns the new soft limit.
long raiseOpenFileLimit();

// Writes all of data, waiting up to timeoutMs in total. False on error or timeout.
bool sendAll(int fd, const char* data, std::size_t size, int timeoutMs);

// Waits until fd is readable (or has an error/hang-up); false on timeout.
bool waitReadable(int fd, int timeoutMs);

// Milliseconds left until a deadline given in steady-clock nanoseconds.
int msUntil(std::int64_t deadlineNs);
std::int64_t nowNs();

} // namespace sockutil
