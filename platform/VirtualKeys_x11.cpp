// Windows virtual-key codes as X key symbols, for the keys button boxes send.
#include "platform/VirtualKeys_x11.h"

#include <X11/keysym.h>

namespace platform {
namespace {

struct Range
{
    std::uint16_t firstKey;
    std::uint16_t lastKey;
    std::uint32_t firstKeysym;
};

// Runs of consecutive codes that map onto consecutive key symbols.
constexpr Range ranges[] = {
    {'0', '9', XK_0},
    {'A', 'Z', XK_a}, // the letter key; shift is a key of its own
    {0x60, 0x69, XK_KP_0},
    {0x70, 0x87, XK_F1}, // F1 to F24
};

struct Single
{
    std::uint16_t key;
    std::uint32_t keysym;
};

constexpr Single singles[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0D, XK_Return},
    {0x10, XK_Shift_L}, // either shift, control or alt: the left one
    {0x11, XK_Control_L},   {0x12, XK_Alt_L},        {0x1B, XK_Escape},
    {0x20, XK_space},       {0x21, XK_Page_Up},      {0x22, XK_Page_Down},
    {0x23, XK_End},         {0x24, XK_Home},         {0x25, XK_Left},
    {0x26, XK_Up},          {0x27, XK_Right},        {0x28, XK_Down},
    {0x2D, XK_Insert},      {0x2E, XK_Delete},       {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},      {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},     {0xA2, XK_Control_L},    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},       {0xA5, XK_Alt_R},        {0xBA, XK_semicolon},
    {0xBB, XK_equal},       {0xBC, XK_comma},        {0xBD, XK_minus},
    {0xBE, XK_period},      {0xBF, XK_slash},        {0xC0, XK_grave},
    {0xDB, XK_bracketleft}, {0xDC, XK_backslash},    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},  {0xE2, XK_less}, // the extra key beside left shift on 102-key boards
};

} // namespace

std::uint32_t keysymForVirtualKey(std::uint16_t virtualKey)
{
    for (const Range& range : ranges) {
        if (virtualKey >= range.firstKey && virtualKey <= range.lastKey)
            return range.firstKeysym + (virtualKey - range.firstKey);
    }
    for (const Single& single : singles) {
        if (single.key == virtualKey)
            return single.keysym;
    }
    return 0; // NoSymbol
}

} // namespace platform
