#pragma once

#include <QString>

// The reply to an auto-chat request: the fifteen texts AutoChatStr1 to
// AutoChatStr15 of the "Autochat Messages" section of <documentsFolder>/app.ini,
// joined by "|" (missing texts give empty fields), or "iRacing not found"
// when that file is missing or cannot be read. Read afresh on every call.
QString autoChatReply(const QString& documentsFolder);

// One value of the simulator's app.ini as the user wrote it: the text after
// "=", without the padding around it and without the "; ..." comment that
// follows it. Commas and the blanks beside them are kept.
QString autoChatText(const QByteArray& rawValue);
