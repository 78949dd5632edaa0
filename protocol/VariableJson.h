#pragma once

// The JSON of the simulator's variables as the variable requests carry it:
// the list of variables with their types, units and descriptions, and the
// values of chosen variables in one sample. char variables are strings up
// to their first zero byte, decoded as session text is; every other
// variable with a count of 1 is a plain value, any other count an array.

#include "simlink/TelemetryLayout.h"

#include <string>
#include <vector>

struct FeedRecord;

namespace variables {

// [{"name":"Speed","type":"float","count":1,"unit":"m/s","desc":"..."}, ...]
// in layout order; a variable of unknown type and a second variable of the
// same name are left out.
std::string listJson(const simlink::Layout& layout);

// Names resolved against one layout: index -1 for a name it lacks.
struct Selection
{
    std::vector<std::string> names;
    std::vector<int> indices;
    // Each name as its JSON key ("Speed":), encoded once instead of per sample.
    std::vector<std::string> keys;
};

// The given names in their order, or, for none, every variable of the
// layout in its order.
Selection select(const simlink::Layout& layout, const std::vector<std::string>& names);

// {"Speed":43.2,"Gear":3,"Unknown":null,...}
void appendValues(std::string& out, const simlink::Layout& layout, simlink::ByteView sample,
                  const Selection& selection);

} // namespace variables
