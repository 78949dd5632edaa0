#pragma once

#include <cstdint>

// The keys button boxes send, as Windows virtual-key codes and as X key
// symbols: one table that decides on every platform which codes are keys.
// Key symbols are the plain numbers X assigns, so no X header is needed.
namespace platform {

// The X key symbol of the key that a Windows virtual-key code names (the
// unshifted symbol, on a US layout for the punctuation keys; the left one
// for the side-neutral Shift, Ctrl and Alt), or 0 (NoSymbol) for a code
// that names no key.
std::uint32_t keysymForVirtualKey(std::uint16_t virtualKey);

// Whether the code names a key; a code that does not is never sent.
bool isVirtualKey(std::uint16_t virtualKey);

// Whether the key's scan code has the E0 prefix on a PC keyboard (the
// navigation block, the arrows, right Ctrl and Alt, ...); Windows wants
// those sent with the extended-key flag.
bool isExtendedVirtualKey(std::uint16_t virtualKey);

// The virtual-key code of the key that gives an X key symbol (either case
// of a letter; the keypad's navigation symbols as the navigation keys), or
// 0 for a symbol of no key in the table.
std::uint16_t virtualKeyForKeysym(std::uint32_t keysym);

} // namespace platform
