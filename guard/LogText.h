#pragma once

#include <QString>

// Lines longer than this are cut in the window's log; a client's name or
// request text can otherwise be megabytes long.
constexpr int MaxLogLineChars = 400;

// The line as the log shows it: cut to maxChars (with "..." and the number
// of characters left out) and every control character written as an escape
// (\n, \r, \t, \x1b), so that text from a client can neither forge a line of
// its own nor hide in a very long one.
QString logSafeText(const QString& text, int maxChars = MaxLogLineChars);

// A line that came count times in a row, as one line.
QString repeatedLineText(const QString& text, int count);
