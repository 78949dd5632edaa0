#pragma once

#include "protocol/Reply.h"

#include <QString>

// The reply to an auto-chat request: the fifteen texts AutoChatStr1 to
// AutoChatStr15 of the "Autochat Messages" section of <documentsFolder>/app.ini
// (missing texts are empty), or the error "iRacing not found" when that file
// is missing or cannot be read. Section and key names match without regard
// to case. Read afresh on every call.
Reply autoChatReply(const QString& documentsFolder);

// One value of the simulator's app.ini as the user wrote it: the text after
// "=", without the padding around it and without the "; ..." comment that
// follows it. Commas and the blanks beside them are kept. A value that starts
// with a double quote is read as QSettings reads it: up to its closing quote
// ";" and "," are text, \" and \\ stand for " and \, and the quotes go.
// The bytes are UTF-8 when valid, otherwise Windows-1252.
QString autoChatText(const QByteArray& rawValue);
