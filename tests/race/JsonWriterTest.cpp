// The race record's JSON writer: strings escaped as JSON requires, numbers
// rounded as printf's %.*f rounds them, trailing zeros cut.
#include "race/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

// The value is written inside a complete object, so the tests compare whole documents: the text a
// gives {"s":"a"}.
std::string written(std::string_view text)
{
    std::string out;
    race::JsonWriter(out).beginObject().value("s", text).endObject();
    return out;
}

std::string written(double x, int decimals)
{
    std::string out;
    race::JsonWriter(out).beginObject().value("x", x, decimals).endObject();
    return out;
}

struct TextCase
{
    const char* name;
    // A std::string, not a C string, because one case holds a NUL in the middle of its text.
    std::string text;
    std::string json;
};

class JsonWriterStrings : public testing::TestWithParam<TextCase>
{};

TEST_P(JsonWriterStrings, EscapesWhatJsonRequires)
{
    EXPECT_EQ(written(GetParam().text), "{\"s\":" + GetParam().json + "}");
}

// The two cases with an explicit length of 3 are built that way for control bytes; without it, the
// constructor would end "a\0b" at the NUL and test only "a". The case names become parts of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonWriterStrings,
    testing::Values(TextCase{"plain", "Max Teichert", "\"Max Teichert\""},
                    TextCase{"empty", "", "\"\""},
                    TextCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    TextCase{"named_controls", "\n\r\t", "\"\\n\\r\\t\""},
                    TextCase{"other_controls", std::string("\x01x\x1f", 3), "\"\\u0001x\\u001f\""},
                    TextCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                    TextCase{"escape_at_the_ends", "\"mid\"", "\"\\\"mid\\\"\""},
                    TextCase{"utf8_kept", "J\xc3\xb6rg \xe2\x82\xac", "\"J\xc3\xb6rg \xe2\x82\xac\""},
                    TextCase{"delete_kept", "\x7f", "\"\x7f\""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct NumberCase
{
    const char* name;
    double x;
    int decimals;
    const char* json;
};

class JsonWriterNumbers : public testing::TestWithParam<NumberCase>
{};

TEST_P(JsonWriterNumbers, RoundsAndCuts)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(written(c.x, c.decimals), std::string("{\"x\":") + c.json + "}");
}

// 0.125 and 2.5 are exact in binary, so they are true ties and go to the even digit: 0.12 and 2.
// -0.0001 at two places is "-0.00", which is cut to "-0" and must lose its sign. JSON has no NaN
// or infinity, so these become null, as does 1e300, whose fixed form would need 301 digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonWriterNumbers,
    testing::Values(NumberCase{"whole", 92.0, 3, "92"},
                    NumberCase{"cut_zeros", 91.2500, 4, "91.25"},
                    NumberCase{"rounded", 25.91449, 3, "25.914"},
                    NumberCase{"half_of_a_binary_value", 0.125, 2, "0.12"},
                    NumberCase{"no_decimals", 2.5, 0, "2"},
                    NumberCase{"negative", -1.25, 2, "-1.25"},
                    NumberCase{"negative_zero", -0.0001, 2, "0"},
                    NumberCase{"nan", std::nan(""), 3, "null"},
                    NumberCase{"infinity", std::numeric_limits<double>::infinity(), 3, "null"},
                    NumberCase{"too_long_for_fixed", 1e300, 3, "null"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// Whatever the value, the text is printf's, trailing zeros cut.
TEST(JsonWriter, NumbersMatchPrintf)
{
    // The fixed seed repeats the same values on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> magnitude(-8.0, 8.0);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the exponent spreads the values evenly over the magnitudes from 1e-8 to 1e8;
        // drawing the value itself would hardly ever give a small one. Odd rounds are negative.
        const double x = std::pow(10.0, magnitude(random)) * (i % 2 ? -1 : 1);
        const int decimals = i % 7;
        char buf[128];
        int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
        // Without decimals there is no point, and the zeros count: "100" must not become "1". With
        // decimals the loop stops at the point at the latest: "3.000" becomes "3." and then "3",
        // and "12.500" becomes "12.5".
        if (decimals > 0) {
            while (buf[n - 1] == '0')
                --n;
            if (buf[n - 1] == '.')
                --n;
        }
        std::string expected(buf, std::size_t(n));
        // Small negative values round to this: -0.00001 at three places prints "-0.000", which the
        // cuts above turn into "-0".
        if (expected == "-0")
            expected = "0";
        ASSERT_EQ(written(x, decimals), "{\"x\":" + expected + "}") << x << " with " << decimals;
    }
}

} // namespace
