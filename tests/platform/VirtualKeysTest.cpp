// The one key table, both ways, against the symbols as X's own header names
// them (the table itself is built without it).
#include "platform/VirtualKeys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

std::string keysymName(KeySym keysym)
{
    const char* name = XKeysymToString(keysym);
    return name ? name : "keysym " + std::to_string(keysym);
}

struct KeyRow
{
    std::uint16_t virtualKey;
    std::uint32_t keysym;
};

std::ostream& operator<<(std::ostream& out, const KeyRow& row)
{
    return out << "VK 0x" << std::hex << row.virtualKey << " -> keysym 0x" << row.keysym;
}

class VirtualKeyTable : public ::testing::TestWithParam<KeyRow>
{
};

TEST_P(VirtualKeyTable, MapsTheCodeToTheKeysOwnSymbol)
{
    EXPECT_EQ(platform::keysymForVirtualKey(GetParam().virtualKey), GetParam().keysym);
}

// Codes as Windows defines them, symbols as X names them; both ends of each
// run and a sample inside it.
INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTable,
    ::testing::Values(
        KeyRow{0x41, XK_a}, KeyRow{0x4D, XK_m}, KeyRow{0x5A, XK_z}, KeyRow{0x30, XK_0},
        KeyRow{0x35, XK_5}, KeyRow{0x39, XK_9}, KeyRow{0x70, XK_F1}, KeyRow{0x7B, XK_F12},
        KeyRow{0x7C, XK_F13}, KeyRow{0x87, XK_F24}, KeyRow{0x0D, XK_Return},
        KeyRow{0x1B, XK_Escape}, KeyRow{0x09, XK_Tab}, KeyRow{0x20, XK_space},
        KeyRow{0x08, XK_BackSpace}, KeyRow{0x25, XK_Left}, KeyRow{0x26, XK_Up},
        KeyRow{0x27, XK_Right}, KeyRow{0x28, XK_Down}, KeyRow{0x21, XK_Prior},
        KeyRow{0x22, XK_Next}, KeyRow{0x24, XK_Home}, KeyRow{0x23, XK_End}, KeyRow{0x2D, XK_Insert},
        KeyRow{0x2E, XK_Delete}, KeyRow{0x60, XK_KP_0}, KeyRow{0x65, XK_KP_5},
        KeyRow{0x69, XK_KP_9}, KeyRow{0x6A, XK_KP_Multiply}, KeyRow{0x6B, XK_KP_Add},
        KeyRow{0x6C, XK_KP_Separator}, KeyRow{0x6D, XK_KP_Subtract}, KeyRow{0x6E, XK_KP_Decimal},
        KeyRow{0x6F, XK_KP_Divide}, KeyRow{0x10, XK_Shift_L}, KeyRow{0x11, XK_Control_L},
        KeyRow{0x12, XK_Alt_L}, KeyRow{0xA0, XK_Shift_L}, KeyRow{0xA1, XK_Shift_R},
        KeyRow{0xA2, XK_Control_L}, KeyRow{0xA3, XK_Control_R}, KeyRow{0xA4, XK_Alt_L},
        KeyRow{0xA5, XK_Alt_R}, KeyRow{0xBA, XK_semicolon}, KeyRow{0xBB, XK_equal},
        KeyRow{0xBC, XK_comma}, KeyRow{0xBD, XK_minus}, KeyRow{0xBE, XK_period},
        KeyRow{0xBF, XK_slash}, KeyRow{0xC0, XK_grave}, KeyRow{0xDB, XK_bracketleft},
        KeyRow{0xDC, XK_backslash}, KeyRow{0xDD, XK_bracketright}, KeyRow{0xDE, XK_apostrophe},
        KeyRow{0xE2, XK_less}, KeyRow{0x0C, XK_Clear}, KeyRow{0x13, XK_Pause},
        KeyRow{0x14, XK_Caps_Lock}, KeyRow{0x2C, XK_Print}, KeyRow{0x5B, XK_Super_L},
        KeyRow{0x5C, XK_Super_R}, KeyRow{0x5D, XK_Menu}, KeyRow{0x90, XK_Num_Lock},
        KeyRow{0x91, XK_Scroll_Lock}));

class UnmappedVirtualKey : public ::testing::TestWithParam<std::uint16_t>
{
};

TEST_P(UnmappedVirtualKey, IsNoKey)
{
    EXPECT_EQ(platform::keysymForVirtualKey(GetParam()), 0u);
    EXPECT_FALSE(platform::isVirtualKey(GetParam()));
    EXPECT_FALSE(platform::isExtendedVirtualKey(GetParam()));
}

// No key (0), mouse buttons (1, 2), codes just outside the runs (0x2F Help,
// 0x3A, 0x40, 0x5E, 0x5F, 0x88), undefined or reserved (0x07, 0x0A, 0x29
// Select, which no PC keyboard has, 0xFF) and codes beyond one byte, which
// Windows never assigns.
INSTANTIATE_TEST_SUITE_P(Codes, UnmappedVirtualKey,
                         ::testing::Values(0x00, 0x01, 0x02, 0x07, 0x0A, 0x29, 0x2F, 0x3A, 0x40,
                                           0x5E, 0x5F, 0x88, 0xFF, 0x100, 0x10D, 0x141, 0xFFFF));

// --- Which keys Windows sends with the extended-key flag ------------------

struct ExtendedRow
{
    std::uint16_t virtualKey;
    bool extended;
};

std::ostream& operator<<(std::ostream& out, const ExtendedRow& row)
{
    return out << "VK 0x" << std::hex << row.virtualKey << (row.extended ? " extended" : " plain");
}

class ExtendedKey : public ::testing::TestWithParam<ExtendedRow>
{
};

TEST_P(ExtendedKey, IsAKeyWithOrWithoutTheE0Prefix)
{
    EXPECT_TRUE(platform::isVirtualKey(GetParam().virtualKey));
    EXPECT_EQ(platform::isExtendedVirtualKey(GetParam().virtualKey), GetParam().extended);
}

// The E0 keys of a PC keyboard that have a code of their own, and their
// plain twins (the main block's and the keypad's, the left modifiers).
INSTANTIATE_TEST_SUITE_P(
    Keys, ExtendedKey,
    ::testing::Values(
        ExtendedRow{0x21, true}, ExtendedRow{0x22, true}, ExtendedRow{0x23, true},
        ExtendedRow{0x24, true}, ExtendedRow{0x25, true}, ExtendedRow{0x26, true},
        ExtendedRow{0x27, true}, ExtendedRow{0x28, true}, ExtendedRow{0x2D, true},
        ExtendedRow{0x2E, true}, ExtendedRow{0xA3, true}, ExtendedRow{0xA5, true},
        ExtendedRow{0x6F, true}, ExtendedRow{0x90, true}, ExtendedRow{0x5B, true},
        ExtendedRow{0x5C, true}, ExtendedRow{0x5D, true}, ExtendedRow{0x0D, false},
        ExtendedRow{0xA2, false}, ExtendedRow{0xA4, false}, ExtendedRow{0x11, false},
        ExtendedRow{0x12, false}, ExtendedRow{0xA0, false}, ExtendedRow{0xA1, false},
        ExtendedRow{0x6A, false}, ExtendedRow{0x60, false}, ExtendedRow{0x68, false},
        ExtendedRow{0x41, false}, ExtendedRow{0x70, false}, ExtendedRow{0x20, false},
        ExtendedRow{0x91, false}, ExtendedRow{0x13, false}));

// --- From a received key symbol back to the code ---------------------------

struct SymbolRow
{
    KeySym keysym;
    std::uint16_t virtualKey; // 0: no key of the table
};

std::ostream& operator<<(std::ostream& out, const SymbolRow& row)
{
    return out << keysymName(row.keysym) << " -> VK 0x" << std::hex << row.virtualKey;
}

class KeysymToVirtualKey : public ::testing::TestWithParam<SymbolRow>
{
};

TEST_P(KeysymToVirtualKey, GivesTheCodeOfTheKey)
{
    EXPECT_EQ(platform::virtualKeyForKeysym(static_cast<std::uint32_t>(GetParam().keysym)),
              GetParam().virtualKey);
}

// Both cases of a letter, the shifted Tab, the two Enters, the keypad with
// and without Num Lock, the sided modifiers (never the side-neutral codes),
// AltGr, and symbols of no key in the table.
INSTANTIATE_TEST_SUITE_P(
    Symbols, KeysymToVirtualKey,
    ::testing::Values(
        SymbolRow{XK_a, 0x41}, SymbolRow{XK_A, 0x41}, SymbolRow{XK_z, 0x5A}, SymbolRow{XK_Z, 0x5A},
        SymbolRow{XK_0, 0x30}, SymbolRow{XK_9, 0x39}, SymbolRow{XK_F1, 0x70},
        SymbolRow{XK_F24, 0x87}, SymbolRow{XK_Tab, 0x09}, SymbolRow{XK_ISO_Left_Tab, 0x09},
        SymbolRow{XK_Return, 0x0D}, SymbolRow{XK_KP_Enter, 0x0D}, SymbolRow{XK_KP_0, 0x60},
        SymbolRow{XK_KP_9, 0x69}, SymbolRow{XK_KP_Home, 0x24}, SymbolRow{XK_KP_Up, 0x26},
        SymbolRow{XK_KP_Prior, 0x21}, SymbolRow{XK_KP_Left, 0x25}, SymbolRow{XK_KP_Begin, 0x0C},
        SymbolRow{XK_KP_Right, 0x27}, SymbolRow{XK_KP_End, 0x23}, SymbolRow{XK_KP_Down, 0x28},
        SymbolRow{XK_KP_Next, 0x22}, SymbolRow{XK_KP_Insert, 0x2D},
        SymbolRow{XK_KP_Delete, 0x2E}, SymbolRow{XK_Shift_L, 0xA0}, SymbolRow{XK_Shift_R, 0xA1},
        SymbolRow{XK_Control_L, 0xA2}, SymbolRow{XK_Control_R, 0xA3}, SymbolRow{XK_Alt_L, 0xA4},
        SymbolRow{XK_Alt_R, 0xA5}, SymbolRow{XK_ISO_Level3_Shift, 0xA5},
        SymbolRow{XK_Super_L, 0x5B}, SymbolRow{XK_Super_R, 0x5C}, SymbolRow{XK_Menu, 0x5D},
        SymbolRow{XK_Num_Lock, 0x90}, SymbolRow{XK_Delete, 0x2E}, SymbolRow{XK_less, 0xE2},
        SymbolRow{XK_Print, 0x2C}, SymbolRow{NoSymbol, 0}, SymbolRow{XK_Help, 0},
        SymbolRow{XK_Select, 0}, SymbolRow{XK_F25, 0}, SymbolRow{XK_exclam, 0},
        SymbolRow{XK_eacute, 0}, SymbolRow{XK_Meta_L, 0}, SymbolRow{0xFFFFFFFFu, 0}));

// The side-neutral Shift, Ctrl and Alt (VK_SHIFT, VK_CONTROL, VK_MENU) are
// sent as their left key, so they come back as it.
std::uint16_t sidedKey(std::uint16_t virtualKey)
{
    switch (virtualKey) {
    case 0x10:
        return 0xA0;
    case 0x11:
        return 0xA2;
    case 0x12:
        return 0xA4;
    default:
        return virtualKey;
    }
}

TEST(VirtualKeyTableBothWays, EveryKeyComesBackFromItsOwnSymbol)
{
    for (unsigned int code = 0; code <= 0xFFFF; ++code) {
        const auto virtualKey = static_cast<std::uint16_t>(code);
        const std::uint32_t keysym = platform::keysymForVirtualKey(virtualKey);
        EXPECT_EQ(platform::isVirtualKey(virtualKey), keysym != 0) << "VK " << code;
        if (keysym == 0)
            continue;
        EXPECT_EQ(platform::virtualKeyForKeysym(keysym), sidedKey(virtualKey)) << "VK " << code;
    }
}

} // namespace
