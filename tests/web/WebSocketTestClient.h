/*
 * Sorts each incoming text by its type field: samples update the count and tick fields, and
 * everything else is appended to answers in order of arrival. Messages are delivered only while
 * the calling thread's event loop runs, so open(), ask() and waitForSamples() all wait through
 * waitFor(), which runs it. Before sending, ask() notes how many answers there are, then returns
 * the first one added after them, or an empty object on timeout.
 */
#pragma once

// A browser stand-in on the dashboard's WebSocket: sends JSON messages and
// keeps what comes back, answers and pushed samples apart.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWebSocket>
#include <QtTest>

namespace webtest {

class WebSocketTestClient : public QObject
{
public:
    WebSocketTestClient()
    {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.value(QLatin1String("type")) == QLatin1String("sample")) {
                const int tick = message.value(QLatin1String("tick")).toInt();
                // Once false it stays false, and a repeated tick counts as out of order: 5, 7, 7
                // fails. Starting from -1 lets tick 0 pass.
                ticksInOrder = ticksInOrder && tick > lastTick;
                lastTick = tick;
                ++sampleCount;
                if (keepSamples)
                    samples.append(message);
            } else
                answers.append(message);
        });
    }

    bool open(quint16 port, int timeoutMs = 5000)
    {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                       timeoutMs);
    }

    // Sends the message and waits for the next answer (not a sample).
    QJsonObject ask(const QByteArray& json, int timeoutMs = 5000)
    {
        const int before = answers.size();
        socket.sendTextMessage(QString::fromUtf8(json));
        if (!waitFor([&] { return answers.size() > before; }, timeoutMs))
            return {};
        return answers.at(before);
    }

    bool waitForSamples(int count, int timeoutMs = 5000)
    {
        // The count is the total since construction, not the number still to come.
        return waitFor([&] { return sampleCount >= count; }, timeoutMs);
    }

    template <typename Done> static bool waitFor(Done done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents() returns at once when nothing is pending; this pause keeps the loop
            // from spinning.
            QTest::qWait(1);
        }
        return true;
    }

    QWebSocket socket;
    QList<QJsonObject> answers;
    QList<QJsonObject> samples; // only while keepSamples
    bool keepSamples = true;
    int sampleCount = 0;
    int lastTick = -1;
    bool ticksInOrder = true;
};

} // namespace webtest
