#pragma once

// The limits a peer on the network runs into, as the settings give them
// (the README's table of limits lists each key and default).
struct ConnectionLimits
{
    int total = 256;      // connections at once
    int perAddress = 32;  // connections at once from one address
};

struct NetLimits
{
    ConnectionLimits tcp;
    ConnectionLimits web;
    int webHeadsPerAddress = 8;   // connections of one address still sending their request head
    int clientNameLength = 256;   // characters of a client's name (201) that are kept
};
