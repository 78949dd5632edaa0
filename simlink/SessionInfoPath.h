#pragma once

// Resolves a query path such as "SessionInfo:Sessions:SessionNum:{1}SessionType:"
// in the simulator's session-info text, the way the simulator's own clients
// do it:
// - the path is keys, each written with its colon; "{value}" right after a
//   key means that key's line must hold exactly that value;
// - a line's depth is its count of leading blanks and '-' together, so list
//   entries and their sibling keys share one depth;
// - once a key matched, a later line shallower than that key ends the search;
// - the value is the text after the colon and the blanks after it, up to the
//   end of the line (CR or LF), unchanged.
// Runs of CR and LF end a line; empty lines carry no key and are skipped.

#include <optional>
#include <string_view>

namespace simlink {

// The value text inside text, or nothing when the path is absent or malformed
// (empty, a key without its colon, a "{" without "}").
std::optional<std::string_view> findSessionValue(std::string_view text, std::string_view path);

// The link's result convention: 1 when the value was copied into buffer
// (size text bytes plus a zero byte), 0 when there is no such path, minus the
// value's length when it is longer than size. buffer starts with a zero byte
// whenever the result is not 1.
int copySessionValue(std::string_view text, std::string_view path, char* buffer, int size);

} // namespace simlink
