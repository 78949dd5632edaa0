// The table from Windows virtual-key codes to X key symbols, without X.
#include "platform/VirtualKeys_x11.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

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
        KeyRow{0xE2, XK_less}));

class UnmappedVirtualKey : public ::testing::TestWithParam<std::uint16_t>
{
};

TEST_P(UnmappedVirtualKey, HasNoSymbol)
{
    EXPECT_EQ(platform::keysymForVirtualKey(GetParam()), 0u);
}

// No key (0), mouse buttons (1, 2), codes just outside the runs (0x2F, 0x3A,
// 0x40, 0x5B the Windows key, 0x88), undefined (0x07, 0xFF) and codes beyond
// one byte, which Windows never assigns.
INSTANTIATE_TEST_SUITE_P(Codes, UnmappedVirtualKey,
                         ::testing::Values(0x00, 0x01, 0x02, 0x07, 0x2F, 0x3A, 0x40, 0x5B, 0x5F,
                                           0x88, 0xFF, 0x100, 0x10D, 0x141, 0xFFFF));

} // namespace
