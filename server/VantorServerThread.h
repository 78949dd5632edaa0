#pragma once

#include "server/FrameReader.h"
#include "server/RequestCore.h"

#include <QString>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <shared_mutex>

class AppSettings;
class RecordSource;
class SharedSnapshot;
struct ProtocolMessage;

// One client connection. The object lives in the GUI thread; run() takes the
// connection over in a thread of its own, where requests are read, handled
// and answered, so a slow client stalls only itself. What a request means
// is decided by the connection's RequestCore; this class frames, reads and
// writes, and pushes a subscriber's frames when the feed publishes.
class VantorServerThread : public QThread, private CommandSink
{
    Q_OBJECT

public:
    VantorServerThread(AppSettings& settings, qintptr socketDescriptor, QObject* parent);
    ~VantorServerThread() override;

    // Both must be set before start().
    void setSnapshot(const SharedSnapshot* snapshot);
    // Where the replies and pushes take their records from instead of the
    // snapshot (the feed); set before start().
    void setRecords(const RecordSource* records);
    void setReaderOptions(const FrameReader::Options& options);
    // Held shared while run() runs, if set before start().
    void setRunLock(std::shared_mutex* lock);

    // Ends the connection from any thread: a wait for request data or for a
    // reply to go out ends too, the event loop exits and the client's
    // connection is closed, without a disconnection report.
    void requestStop();

signals:
    void error(QTcpSocket::SocketError socketerror);
    void sigDebugString(QString str, int level);
    void sigDisconnected();
    void sigButtonChatClicked(int id);
    void sigKeyboardKey(int key);

public slots:
    void readyRead();    // connection thread
    void disconnected(); // GUI thread

protected:
    void run() override;

private:
    // Command dispatch; connection thread.
    void handleMessage(const ProtocolMessage& msg);
    void reply(const ProtocolMessage& request, const QByteArray& payload);
    void writeFrame(const QByteArray& frame);
    void pushLatest();
    // How much of frame went straight to the descriptor; the rest is queued.
    qint64 sendDirect(const QByteArray& frame);
    void queueUnsent(const QByteArray& frame, qint64 sent);

    // CommandSink, called by the core in the connection thread.
    void logLine(const QString& text, int level) override;
    void chatMacro(int index) override;
    void keyPress(int key) override;

    AppSettings& settings;
    const qintptr socketDescriptor;
    // Both live in run(), in the connection thread, and are gone when it ends.
    QTcpSocket* socket = nullptr;
    FrameReader* reader = nullptr;
    RequestCore* core = nullptr;
    const RecordSource* records = nullptr;
    FrameReader::Options readerOptions;
    std::shared_mutex* runLock = nullptr;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> subscribed{false}; // read by the feed's listener
};
