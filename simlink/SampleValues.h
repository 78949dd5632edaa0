#pragma once

// Typed reads of one variable's entry in a copied sample buffer, with the
// conversions callers rely on:
// - to int: one-byte values as signed 8-bit numbers, four-byte integers and
//   bit fields as they are, floats and doubles truncated toward zero (NaN
//   gives 0, values beyond the int range the nearest end of it);
// - to float or double: the number (bit fields as unsigned numbers);
// - to bool: nonzero for one-byte and integer values, at least 1.0 for
//   floats and doubles.
// A bad index, an entry beyond the variable's count or a sample shorter than
// the variable's extent reads 0 (false).

#include "simlink/TelemetryLayout.h"

namespace simlink {

int sampleInt(const Layout& layout, ByteView sample, int index, int entry);
float sampleFloat(const Layout& layout, ByteView sample, int index, int entry);
double sampleDouble(const Layout& layout, ByteView sample, int index, int entry);
bool sampleBool(const Layout& layout, ByteView sample, int index, int entry);

} // namespace simlink
