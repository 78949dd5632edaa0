#pragma once

#include "server/FrameReader.h"

#include <QString>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

class AppSettings;
class InputGate;
class SharedSnapshot;
struct ProtocolMessage;

// One client connection. The object lives in the GUI thread; run() takes the
// connection over in a thread of its own, where requests are read, handled
// and answered, so a slow client stalls only itself.
class VantorServerThread : public QThread
{
    Q_OBJECT

public:
    VantorServerThread(AppSettings& settings, qintptr socketDescriptor, QObject* parent);
    ~VantorServerThread() override;

    // All three must be set before start().
    void setSnapshot(const SharedSnapshot* snapshot);
    void setReaderOptions(const FrameReader::Options& options);
    void setInputGate(InputGate* gate);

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
    // A pit or raw broadcast command: the simulator's broadcast message.
    void sigSimulatorCommand(int kind, int arg1, int arg2);

public slots:
    void readyRead();    // connection thread
    void disconnected(); // GUI thread

protected:
    void run() override;

private:
    // Command dispatch; connection thread.
    void handleMessage(const ProtocolMessage& msg);
    // For the requests that send input: whether this client may, as the
    // input setting says now; a refusal is answered and logged here.
    bool inputAllowed(const ProtocolMessage& request);
    void reply(const ProtocolMessage& request, const QString& payload);
    void writeFrame(const QByteArray& frame);

    AppSettings& settings;
    const qintptr socketDescriptor;
    // Both live in run(), in the connection thread, and are gone when it ends.
    QTcpSocket* socket = nullptr;
    FrameReader* reader = nullptr;
    QString clientName;
    const SharedSnapshot* snapshot = nullptr;
    InputGate* inputGate = nullptr;
    bool refusalLogged = false; // the log says once per connection
    FrameReader::Options readerOptions;
    std::atomic<bool> stopRequested{false};
};
