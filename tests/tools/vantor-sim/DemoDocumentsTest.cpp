// --prepare-documents: the files it writes, read the way an INI reader does,
// and the user's own files left alone.
#include "tools/vantor-sim/DemoDocuments.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace vsim;

namespace {

// Section/key -> value, with a value ending at "\t;" and trimmed, as the
// simulator's own app.ini is read.
std::map<std::string, std::string> readIni(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        std::string value = line.substr(eq + 1);
        const std::size_t comment = value.find(';');
        if (comment != std::string::npos)
            value = value.substr(0, comment);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        values[section + "/" + line.substr(0, eq)] = value;
    }
    return values;
}

} // namespace

TEST(DemoDocuments, AppIniHoldsFifteenAutoChatTextsInTheSimulatorsLayout)
{
    simtest::TempDir tmp;
    const std::string dir = tmp.file("docs/nested");
    std::string error;
    ASSERT_TRUE(prepareDocuments(dir, error)) << error;

    const std::string ini = simtest::readText(dir + "/app.ini");
    const std::map<std::string, std::string> values = readIni(ini);
    for (int n = 1; n <= 15; ++n) {
        const std::string key = "Autochat Messages/AutoChatStr" + std::to_string(n);
        ASSERT_EQ(values.count(key), 1u) << key;
        const std::string& text = values.at(key);
        EXPECT_EQ(text, demoAutoChatTexts()[std::size_t(n - 1)]);
        EXPECT_FALSE(text.empty()) << key;
        // Commas would make an INI reader split the text into a list, and
        // "|" separates the texts on the wire.
        EXPECT_EQ(text.find_first_of(",|;\t"), std::string::npos) << key;
    }
    // The value column is padded to 40 characters, then a tab and a comment.
    const std::size_t at = ini.find("AutoChatStr5=");
    ASSERT_NE(at, std::string::npos);
    const std::string line = ini.substr(at, ini.find('\n', at) - at);
    EXPECT_EQ(line.find("\t; "), 40u) << line;

    const std::string controls = simtest::readText(dir + "/controls.cfg");
    EXPECT_FALSE(controls.empty());

    // A second run refreshes its own files.
    EXPECT_TRUE(prepareDocuments(dir, error)) << error;
}

TEST(DemoDocuments, NeverReplacesAFileItDidNotWrite)
{
    for (const char* name : {"app.ini", "controls.cfg"}) {
        simtest::TempDir tmp;
        const std::string own = "[Autochat Messages]\nAutoChatStr1=My own text\n";
        simtest::writeBytes(tmp.file(name), std::vector<std::uint8_t>(own.begin(), own.end()));
        std::string error;
        EXPECT_FALSE(prepareDocuments(tmp.path(), error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_EQ(simtest::readText(tmp.file(name)), own);
    }
}

TEST(DemoDocuments, AFileInPlaceOfTheFolderIsAnError)
{
    simtest::TempDir tmp;
    simtest::writeBytes(tmp.file("docs"), {'x'});
    std::string error;
    EXPECT_FALSE(prepareDocuments(tmp.file("docs"), error));
    EXPECT_FALSE(error.empty());
}
