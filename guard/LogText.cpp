/*
 * Makes text from outside fit for one log line, and folds repeats of a line into one with a count.
 */
#include "guard/LogText.h"

// The limit counts characters of the source, so escapes can make the result longer than maxChars.
// A negative limit counts as 0. Code 0x07 becomes \x07, while codes above 0xff get four digits, as
// \x2028.
QString logSafeText(const QString& text, int maxChars)
{
    const int kept = qMin(text.size(), qMax(0, maxChars));
    QString safe;
    safe.reserve(kept + 16);
    for (int i = 0; i < kept; ++i) {
        const QChar c = text.at(i);
        const ushort code = c.unicode();
        if (code == '\n') {
            safe += QLatin1String("\\n");
        } else if (code == '\r') {
            safe += QLatin1String("\\r");
        } else if (code == '\t') {
            safe += QLatin1String("\\t");
        } else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) ||
                   code == 0x2028 || code == 0x2029) {
            // Also the line and paragraph separators, which a text view breaks at.
            safe += QStringLiteral("\\x%1").arg(code, code > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        } else {
            safe += c;
        }
    }
    // 1000 characters cut at 400 end in "... (600 more characters)".
    if (kept < text.size())
        safe += QStringLiteral("... (%1 more characters)").arg(text.size() - kept);
    return safe;
}

QString repeatedLineText(const QString& text, int count)
{
    return count <= 1 ? text : QStringLiteral("%1 (%2 times)").arg(text).arg(count);
}
