#include "server/AutoChatTexts.h"

#include "server/ServerLog.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextCodec>

// The simulator pads each value of its app.ini and follows it with a tab and
// a "; ..." comment. A general INI reader would also split a value at its
// commas and drop the blanks after them, so this file's one section is read
// line by line here instead.

namespace {
const char* const SectionName = "Autochat Messages";
constexpr int TextCount = 15;

QString decodeValue(const QByteArray& bytes)
{
    // UTF-8 when the bytes are valid UTF-8, otherwise one byte per character.
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(bytes);
}

// The key=value lines of the section, later lines winning.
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

        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            const int close = trimmed.indexOf(']');
            inSection = close > 0 && trimmed.mid(1, close - 1).trimmed() == SectionName;
            continue;
        }
        const int equals = line.indexOf('=');
        if (!inSection || equals < 0)
            continue;
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return values;
}
} // namespace

QString autoChatText(const QByteArray& rawValue)
{
    QByteArray value = rawValue;
    const int comment = value.indexOf(';');
    if (comment >= 0)
        value.truncate(comment);
    return decodeValue(value.trimmed());
}

QString autoChatReply(const QString& documentsFolder)
{
    const QString path = documentsFolder + QStringLiteral("/app.ini");
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return QStringLiteral("iRacing not found");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("iRacing not found");

    const QHash<QByteArray, QByteArray> values = readSection(file);
    QStringList texts;
    for (int n = 1; n <= TextCount; ++n) {
        const QByteArray key = "AutoChatStr" + QByteArray::number(n);
        const QString text = values.contains(key) ? autoChatText(values.value(key)) : QString();
        qCDebug(vantorServer) << text;
        texts << text;
    }
    const QString reply = texts.join('|');
    qCDebug(vantorServer) << reply;
    return reply;
}
