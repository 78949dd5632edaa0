#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsim {

// One published telemetry variable: where it sits in a sample record.
struct Variable
{
    std::string name;
    std::string desc;
    std::string unit;
    std::int32_t type = 0;
    std::int32_t offset = 0;
    std::int32_t count = 1;
    bool countAsTime = false;
};

// What a sample record holds: the variables and the record's length, and
// how many records a second the source produces.
struct TelemetryLayout
{
    int tickRate = 60;
    int bufLen = 0;
    std::vector<Variable> variables;

    // The variable of that name, or null.
    const Variable* find(const std::string& name) const;
};

// The first entry of a variable in a record, as a number; nothing when the
// variable is not published or does not fit the record.
std::optional<double> readNumber(const TelemetryLayout& layout,
                                 const std::vector<std::uint8_t>& record, const std::string& name);

// Builds a record layout variable by variable, each entry aligned to its size.
class LayoutBuilder
{
public:
    explicit LayoutBuilder(int tickRate) { layout.tickRate = tickRate; }

    // Adds a variable and returns its offset in the record.
    int add(const std::string& name, std::int32_t type, const std::string& unit,
            const std::string& desc, int count = 1);

    TelemetryLayout finish();

private:
    TelemetryLayout layout;
};

} // namespace vsim
