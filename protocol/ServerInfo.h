#pragma once

// What code 218 (and the WebSocket kind "info") answers: which program and
// protocol version this is and what it serves, so that a client can tell a
// request that is not served from one that is slow.

#include <string>
#include <vector>

namespace serverinfo {

// The protocol's version as docs/protocol.md describes it. Raised when an
// answer changes its form.
constexpr int ProtocolVersion = 2;

// The WebSocket message kinds the dashboard takes, in the dashboard's order.
const std::vector<std::string>& webSocketKinds();

// {"program":"vantor","version":"1.01","protocol":2,"codes":[...],"websocket":[...]}
std::string json();

} // namespace serverinfo
