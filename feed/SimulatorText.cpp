#include "feed/SimulatorText.h"

#include <QTextCodec>

namespace {
bool isValidUtf8(const QByteArray& bytes)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end counts as invalid as well.
    return state.invalidChars == 0 && state.remainingChars == 0;
}
} // namespace

QString decodeSimulatorText(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (QTextCodec* windows1252 = QTextCodec::codecForName("Windows-1252"))
        return windows1252->toUnicode(bytes);
    // Without the codec, Latin-1 still gets every accented letter right.
    return QString::fromLatin1(bytes);
}
