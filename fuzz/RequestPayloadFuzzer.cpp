// The payload parsers of the variable requests and the JSON string writer
// on random bytes.
//
// Checked: every name parsed is non-empty, has no blank at either end and no
// comma, occurs once, and lies in the payload; a subscribe payload is either
// refused with a reason or gives HZ 0 to MaxHz and the names of the text
// after its first ";"; a JSON string written from any bytes has no raw
// control character and no unescaped quote.

#include "fuzz/FuzzCheck.h"
#include "protocol/JsonText.h"
#include "protocol/RequestPayload.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkNames(std::string_view payload, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(!isBlank(name.front()) && !isBlank(name.back()));
        FUZZ_CHECK(name.find(',') == std::string::npos);
        FUZZ_CHECK(payload.find(name) != std::string_view::npos);
        FUZZ_CHECK(std::find(names.begin() + static_cast<long>(i) + 1, names.end(), name) ==
                   names.end());
    }
}

void checkJsonString(std::string_view bytes)
{
    std::string out;
    json::appendString(out, bytes);
    FUZZ_CHECK(out.size() >= 2 && out.front() == '"' && out.back() == '"');
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        FUZZ_CHECK(c >= 0x20);
        if (out[i] == '\\') {
            ++i; // the escaped character
            FUZZ_CHECK(i + 1 < out.size());
        } else {
            FUZZ_CHECK(out[i] != '"');
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkNames(input, request::parseNames(input));

    const request::SubscribeParse parsed = request::parseSubscribe(input);
    const std::size_t semicolon = input.find(';');
    if (parsed.request) {
        FUZZ_CHECK(parsed.error.empty());
        FUZZ_CHECK(semicolon != std::string_view::npos);
        FUZZ_CHECK(parsed.request->hz >= 0 && parsed.request->hz <= request::MaxHz);
        FUZZ_CHECK(parsed.request->names == request::parseNames(input.substr(semicolon + 1)));
    } else {
        FUZZ_CHECK(!parsed.error.empty());
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
    }
    checkJsonString(input);
    return 0;
}
