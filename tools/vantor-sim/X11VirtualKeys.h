#pragma once

namespace vsim {

// The Windows virtual-key code of an X key symbol, for the keys button
// boxes send (letters, digits, function keys, navigation and editing keys,
// the numeric keypad, modifiers, punctuation); 0 for any other.
int virtualKeyForKeysym(unsigned long keysym);

} // namespace vsim
