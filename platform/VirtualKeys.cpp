// Windows virtual-key codes and X key symbols of the keys button boxes send.
#include "platform/VirtualKeys.h"

namespace platform {
namespace {

enum Use : std::uint8_t {
    ToKeysym = 1,   // the code's symbol when a key is sent
    FromKeysym = 2, // the code of the symbol when a key is received
    Extended = 4,   // E0-prefixed scan code
    Key = ToKeysym | FromKeysym,
    ExtendedKey = Key | Extended,
};

// A run of consecutive codes with consecutive key symbols; most runs hold
// one key.
struct Run
{
    std::uint16_t firstKey;
    std::uint16_t lastKey;
    std::uint32_t firstKeysym;
    std::uint8_t use;
};

constexpr Run table[] = {
    {0x08, 0x08, 0xff08, Key},         // Back Space: XK_BackSpace
    {0x09, 0x09, 0xff09, Key},         // Tab: XK_Tab
    {0x09, 0x09, 0xfe20, FromKeysym},  // Shift+Tab: XK_ISO_Left_Tab
    {0x0C, 0x0C, 0xff0b, Key},         // Clear (keypad 5 without Num Lock): XK_Clear
    {0x0D, 0x0D, 0xff0d, Key},         // Enter: XK_Return
    {0x0D, 0x0D, 0xff8d, FromKeysym},  // keypad Enter: XK_KP_Enter
    {0x10, 0x10, 0xffe1, ToKeysym},    // either Shift: XK_Shift_L
    {0x11, 0x11, 0xffe3, ToKeysym},    // either Ctrl: XK_Control_L
    {0x12, 0x12, 0xffe9, ToKeysym},    // either Alt: XK_Alt_L
    {0x13, 0x13, 0xff13, Key},         // Pause: XK_Pause
    {0x14, 0x14, 0xffe5, Key},         // Caps Lock: XK_Caps_Lock
    {0x1B, 0x1B, 0xff1b, Key},         // Esc: XK_Escape
    {0x20, 0x20, 0x0020, Key},         // Space: XK_space
    {0x21, 0x22, 0xff55, ExtendedKey}, // Page Up, Page Down: XK_Prior, XK_Next
    {0x23, 0x23, 0xff57, ExtendedKey}, // End: XK_End
    {0x24, 0x24, 0xff50, ExtendedKey}, // Home: XK_Home
    {0x25, 0x28, 0xff51, ExtendedKey}, // Left, Up, Right, Down: XK_Left to XK_Down
    {0x2C, 0x2C, 0xff61, Key},         // Print Screen: XK_Print
    {0x2D, 0x2D, 0xff63, ExtendedKey}, // Insert: XK_Insert
    {0x2E, 0x2E, 0xffff, ExtendedKey}, // Delete: XK_Delete
    {0x30, 0x39, 0x0030, Key},         // 0 to 9: XK_0 to XK_9
    {0x41, 0x5A, 0x0061, Key},         // A to Z, the letter key: XK_a to XK_z
    {0x41, 0x5A, 0x0041, FromKeysym},  // with Shift or Caps Lock: XK_A to XK_Z
    {0x5B, 0x5C, 0xffeb, ExtendedKey}, // left, right Windows key: XK_Super_L, XK_Super_R
    {0x5D, 0x5D, 0xff67, ExtendedKey}, // Apps (context menu): XK_Menu
    {0x60, 0x69, 0xffb0, Key},         // keypad 0 to 9: XK_KP_0 to XK_KP_9
    {0x6A, 0x6E, 0xffaa, Key},         // keypad * + , - .: XK_KP_Multiply to XK_KP_Decimal
    {0x6F, 0x6F, 0xffaf, ExtendedKey}, // keypad /: XK_KP_Divide
    {0x70, 0x87, 0xffbe, Key},         // F1 to F24: XK_F1 to XK_F24
    {0x90, 0x90, 0xff7f, ExtendedKey}, // Num Lock: XK_Num_Lock
    {0x91, 0x91, 0xff14, Key},         // Scroll Lock: XK_Scroll_Lock
    {0xA0, 0xA1, 0xffe1, Key},         // left, right Shift: XK_Shift_L, XK_Shift_R
    {0xA2, 0xA2, 0xffe3, Key},         // left Ctrl: XK_Control_L
    {0xA3, 0xA3, 0xffe4, ExtendedKey}, // right Ctrl: XK_Control_R
    {0xA4, 0xA4, 0xffe9, Key},         // left Alt: XK_Alt_L
    {0xA5, 0xA5, 0xffea, ExtendedKey}, // right Alt: XK_Alt_R
    {0xA5, 0xA5, 0xfe03, FromKeysym},  // AltGr: XK_ISO_Level3_Shift
    {0xBA, 0xBA, 0x003b, Key},         // ; : XK_semicolon
    {0xBB, 0xBB, 0x003d, Key},         // = : XK_equal
    {0xBC, 0xBC, 0x002c, Key},         // , : XK_comma
    {0xBD, 0xBD, 0x002d, Key},         // - : XK_minus
    {0xBE, 0xBE, 0x002e, Key},         // . : XK_period
    {0xBF, 0xBF, 0x002f, Key},         // / : XK_slash
    {0xC0, 0xC0, 0x0060, Key},         // ` : XK_grave
    {0xDB, 0xDB, 0x005b, Key},         // [ : XK_bracketleft
    {0xDC, 0xDC, 0x005c, Key},         // \ : XK_backslash
    {0xDD, 0xDD, 0x005d, Key},         // ] : XK_bracketright
    {0xDE, 0xDE, 0x0027, Key},         // ' : XK_apostrophe
    {0xE2, 0xE2, 0x003c, Key},         // the extra key beside left Shift (102 keys): XK_less
    // The keypad without Num Lock gives the navigation keys, as on Windows.
    {0x24, 0x24, 0xff95, FromKeysym},  // XK_KP_Home
    {0x25, 0x25, 0xff96, FromKeysym},  // XK_KP_Left
    {0x26, 0x26, 0xff97, FromKeysym},  // XK_KP_Up
    {0x27, 0x27, 0xff98, FromKeysym},  // XK_KP_Right
    {0x28, 0x28, 0xff99, FromKeysym},  // XK_KP_Down
    {0x21, 0x22, 0xff9a, FromKeysym},  // XK_KP_Prior, XK_KP_Next
    {0x23, 0x23, 0xff9c, FromKeysym},  // XK_KP_End
    {0x0C, 0x0C, 0xff9d, FromKeysym},  // XK_KP_Begin
    {0x2D, 0x2D, 0xff9e, FromKeysym},  // XK_KP_Insert
    {0x2E, 0x2E, 0xff9f, FromKeysym},  // XK_KP_Delete
};

const Run* runOfKey(std::uint16_t virtualKey)
{
    for (const Run& run : table) {
        if ((run.use & ToKeysym) && virtualKey >= run.firstKey && virtualKey <= run.lastKey)
            return &run;
    }
    return nullptr;
}

} // namespace

std::uint32_t keysymForVirtualKey(std::uint16_t virtualKey)
{
    const Run* run = runOfKey(virtualKey);
    return run ? run->firstKeysym + (virtualKey - run->firstKey) : 0;
}

bool isVirtualKey(std::uint16_t virtualKey)
{
    return runOfKey(virtualKey) != nullptr;
}

bool isExtendedVirtualKey(std::uint16_t virtualKey)
{
    const Run* run = runOfKey(virtualKey);
    return run && (run->use & Extended);
}

std::uint16_t virtualKeyForKeysym(std::uint32_t keysym)
{
    for (const Run& run : table) {
        const std::uint32_t last = run.firstKeysym + (run.lastKey - run.firstKey);
        if ((run.use & FromKeysym) && keysym >= run.firstKeysym && keysym <= last)
            return static_cast<std::uint16_t>(run.firstKey + (keysym - run.firstKeysym));
    }
    return 0;
}

} // namespace platform
