#pragma once

#include <QString>
#include <optional>

// The port typed into the port field, when it is a whole decimal number from
// 1 to 65535 (blanks around it allowed); nothing otherwise (so a mistyped field never replaces a good
// stored port with 0 or a truncated number).
std::optional<quint16> portFromText(const QString& text);
