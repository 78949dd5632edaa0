#pragma once

#include <cstdint>

namespace platform {

// The X key symbol of the key that a Windows virtual-key code names (the
// unshifted symbol, on a US layout for the punctuation keys), or 0
// (NoSymbol) for a code without a mapping.
std::uint32_t keysymForVirtualKey(std::uint16_t virtualKey);

} // namespace platform
