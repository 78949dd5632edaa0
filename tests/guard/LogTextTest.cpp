/*
 * Checks how text from clients is made fit for a log: control characters and line separators
 * become visible escapes, and long text is cut with a note of how much is missing. A second
 * function adds a count to a line that was repeated.
 */
#include "guard/LogText.h"

#include <gtest/gtest.h>

namespace {
struct Case
{
    const char* name;
    QString text;
    int maxChars;
    QString shown;
};

class LogTextTest : public testing::TestWithParam<Case>
{
};

TEST_P(LogTextTest, ShowsClientTextOnOneBoundedLine)
{
    const Case& c = GetParam();
    EXPECT_EQ(logSafeText(c.text, c.maxChars).toStdString(), c.shown.toStdString());
}

// The limit counts characters of the original text, before escaping. In the last case "abc" and
// three newlines are six characters; four are kept, the newline among them is then written as two
// characters, and two are reported as left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextTest,
    testing::Values(
        Case{"plain", QStringLiteral("(Server) - Client Name: Dash"), 400,
             QStringLiteral("(Server) - Client Name: Dash")},
        Case{"forged line", QStringLiteral("a\n(Server) - Input from 192.168.1.99 refused"), 400,
             QStringLiteral("a\\n(Server) - Input from 192.168.1.99 refused")},
        Case{"carriage return and tab", QStringLiteral("a\r\tb"), 400, QStringLiteral("a\\r\\tb")},
        Case{"other control characters", QString::fromUtf8("a\x1b[2J\x7f\xc2\x85"), 400,
             QStringLiteral("a\\x1b[2J\\x7f\\x85")},
        Case{"line and paragraph separators", QString(QChar(0x2028)) + QChar(0x2029), 400,
             QStringLiteral("\\x2028\\x2029")},
        Case{"letters of any script kept", QString::fromUtf8("Jos\xc3\xa9 \xe9\x88\xb4"), 400,
             QString::fromUtf8("Jos\xc3\xa9 \xe9\x88\xb4")},
        Case{"cut with the count of what is left out", QString(1000, QLatin1Char('x')), 10,
             QStringLiteral("xxxxxxxxxx... (990 more characters)")},
        Case{"cut before escaping", QStringLiteral("abc\n\n\n"), 4,
             QStringLiteral("abc\\n... (2 more characters)")}),
    [](const testing::TestParamInfo<Case>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the rest is
        // replaced. Case names must still differ afterwards.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(RepeatedLineTextTest, CountsOnlyRepeats)
{
    EXPECT_EQ(repeatedLineText(QStringLiteral("x"), 1).toStdString(), "x");
    // The number is the total of times the line came, not the repeats after the first.
    EXPECT_EQ(repeatedLineText(QStringLiteral("x"), 3).toStdString(), "x (3 times)");
}
} // namespace
