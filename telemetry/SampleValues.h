#pragma once

// Typed reads of one variable's entry in a copied sample buffer, with the
// conversions callers rely on:
// - to int: one-byte values as signed 8-bit numbers, four-byte integers and
//   bit fields as they are, floats and doubles truncated toward zero (NaN
//   gives 0, values beyond the int range the nearest end of it);
// - to float or double: the number (bit fields as unsigned numbers);
// - to bool: nonzero for one-byte and integer values, at least 1.0 for
//   floats and doubles.
// - as bits: the four bytes of an int or bit field unchanged, other types
//   converted as to int;
// - as text: a char variable's entries up to the first zero byte.
// A bad index, an entry beyond the variable's count or a sample shorter than
// the variable's extent reads 0 (false).

#include "telemetry/Layout.h"

#include <string>

namespace telemetry {

int sampleInt(const Layout& layout, ByteView sample, int index, int entry);
float sampleFloat(const Layout& layout, ByteView sample, int index, int entry);
double sampleDouble(const Layout& layout, ByteView sample, int index, int entry);
bool sampleBool(const Layout& layout, ByteView sample, int index, int entry);
std::uint32_t sampleBits(const Layout& layout, ByteView sample, int index, int entry);
std::string sampleText(const Layout& layout, ByteView sample, int index);

} // namespace telemetry
