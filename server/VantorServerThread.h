#pragma once

#include "guard/NetLimits.h"
#include "platform/SocketWaiter.h"
#include "protocol/RequestCore.h"
#include "server/FrameReader.h"

#include <QString>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <shared_mutex>
#include <string>

class ClientConnection;
struct Request;

// One client connection. The object lives in the GUI thread; run() takes the
// connection over in a thread of its own, where requests are read, handled
// and answered, so a slow client stalls only itself. What a request means
// is decided by the connection's RequestCore; this class frames, reads and
// writes, and pushes a subscriber's frames when the feed publishes. The
// thread has no event loop: it waits on its socket and its waiter alone, so
// a request costs a wait, a receive and a send.
class VantorServerThread : public QThread, private CommandSink
{
    Q_OBJECT

public:
    // sources must outlive the thread.
    VantorServerThread(const RequestSources& sources, qintptr socketDescriptor, QObject* parent);
    ~VantorServerThread() override;

    // Set before start().
    void setReaderOptions(const FrameReader::Options& options);
    // The characters of the client's name that are kept; set before start().
    void setClientNameLength(int length) { clientNameLength = length; }
    // Held shared while run() runs, if set before start().
    void setRunLock(std::shared_mutex* lock);

    // Ends the connection from any thread: a wait for request data or for a
    // reply to go out ends too, run() returns and the client's connection is
    // closed, without a disconnection report.
    void requestStop();

signals:
    void error(QTcpSocket::SocketError socketerror);
    void sigDebugString(QString str, int level);
    void sigDisconnected();
    void sigButtonChatClicked(int id);
    void sigKeyboardKey(int key);
    // A pit or raw broadcast command: the simulator's broadcast message.
    void sigSimulatorCommand(int kind, int arg1, int arg2);

public slots:
    void readyRead();    // connection thread
    void disconnected(); // GUI thread

protected:
    void run() override;

private:
    // How long a reply may wait for room before the rest goes as room comes.
    static constexpr int WriteWaitMs = 10000;

    // Command dispatch; connection thread.
    void handleRequest(const Request& request);
    void reply(int command, int clientId, const QByteArray& payload);
    void pushLatest();

    // CommandSink, called by the core in the connection thread.
    void logLine(const QString& text, int level) override;
    void chatMacro(int index) override;
    void keyPress(int key) override;
    void simulatorCommand(int kind, int arg1, int arg2) override;

    const RequestSources& sources;
    const qintptr socketDescriptor;
    // Woken by the feed for a subscriber's push and by requestStop(); it
    // lives as long as this object, so either may call it at any time.
    platform::SocketWaiter waiter;
    // These live in run(), in the connection thread, and are gone when it ends.
    ClientConnection* socket = nullptr;
    FrameReader* reader = nullptr;
    RequestCore* core = nullptr;
    FrameReader::Options readerOptions;
    int clientNameLength = NetLimits().clientNameLength;
    std::shared_mutex* runLock = nullptr;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> subscribed{false};     // to samples; read by the feed's listener
    std::atomic<bool> raceSubscribed{false}; // to race records; read by the race's listener
    bool sendBufferFixed = false;            // connection thread
    // Every reply and push is framed here and sent from here (connection
    // thread): a frame costs no allocation once this has grown.
    std::string frameBuffer;
};
