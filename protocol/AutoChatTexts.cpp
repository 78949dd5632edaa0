#include "protocol/AutoChatTexts.h"

#include "protocol/ServerLog.h"
#include "feed/SimulatorText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

// The simulator pads each value of its app.ini and follows it with a tab and
// a "; ..." comment. A general INI reader would also split a value at its
// commas and drop the blanks after them, so this file's one section is read
// line by line here instead, with QSettings' rules for quoted values and for
// the case of section and key names.

namespace {
const char* const SectionName = "autochat messages";
constexpr int TextCount = 15;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The key=value lines of the section, keys in lower case, later lines winning.
QHash<QByteArray, QByteArray> readSection(QFile& file)
{
    QHash<QByteArray, QByteArray> values;
    bool inSection = false;
    bool firstLine = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (firstLine && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        firstLine = false;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);

        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            const int close = trimmed.indexOf(']');
            inSection = close > 0 && trimmed.mid(1, close - 1).trimmed().toLower() == SectionName;
            continue;
        }
        const int equals = line.indexOf('=');
        if (!inSection || equals < 0)
            continue;
        values.insert(line.left(equals).trimmed().toLower(), line.mid(equals + 1));
    }
    return values;
}

// The text between the opening quote at value[0] and its closing quote, with
// \" and \\ unescaped; end is set just past the closing quote. Empty with end
// at -1 when the quote is never closed.
QByteArray unquoted(const QByteArray& value, int& end)
{
    QByteArray text;
    for (int i = 1; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '"') {
            end = i + 1;
            return text;
        }
        if (c == '\\' && i + 1 < value.size() &&
            (value.at(i + 1) == '"' || value.at(i + 1) == '\\'))
            ++i;
        text += value.at(i);
    }
    end = -1;
    return QByteArray();
}

// What follows the value: padding, then the comment from the first ";".
QByteArray withoutComment(const QByteArray& value)
{
    const int comment = value.indexOf(';');
    return (comment >= 0 ? value.left(comment) : value).trimmed();
}
} // namespace

QString autoChatText(const QByteArray& rawValue)
{
    int start = 0;
    while (start < rawValue.size() && isBlank(rawValue.at(start)))
        ++start;
    const QByteArray value = rawValue.mid(start);

    if (value.startsWith('"')) {
        int end = -1;
        const QByteArray text = unquoted(value, end);
        // Text after the closing quote is joined on, as QSettings does; a
        // quote that is never closed is an ordinary character.
        if (end >= 0)
            return decodeSimulatorText(text + withoutComment(value.mid(end)));
    }
    return decodeSimulatorText(withoutComment(value));
}

Reply autoChatReply(const QString& documentsFolder)
{
    const QString path = documentsFolder + QStringLiteral("/app.ini");
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists() || !info.isFile() || !info.isReadable() || !file.open(QIODevice::ReadOnly))
        return Reply::error("iRacing not found");

    const QHash<QByteArray, QByteArray> values = readSection(file);
    QStringList texts;
    for (int n = 1; n <= TextCount; ++n) {
        const QByteArray key = "autochatstr" + QByteArray::number(n);
        const QString text = values.contains(key) ? autoChatText(values.value(key)) : QString();
        qCDebug(vantorServer) << text;
        texts << text;
    }
    qCDebug(vantorServer) << texts.join('|');
    return Reply::list(texts);
}
