#pragma once

#include "guard/Acceptor.h"
#include "guard/ConnectionCounter.h"
#include "guard/LogPump.h"
#include "guard/MemoryReturn.h"
#include "protocol/RequestCore.h"
#include "server/FrameReader.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QTcpServer>

#include <shared_mutex>

class VantorServerThread;

// Accepts client connections and gives each its own VantorServerThread.
// Lives in the GUI thread and relays what the connection threads report
// (debug lines, chat-macro and key-press requests) there. The connection
// threads answer from the feed's records, and read the documents folder and
// the input rule through the sources, at every request that needs them.
class VantorServer : public QTcpServer
{
    Q_OBJECT

public:
    VantorServer(RequestSources sources, QObject* parent);
    ~VantorServer() override; // ends every connection thread, closes its socket

    // Listens on all local addresses (see setListenAddress) and logs the outcome.
    void start(quint16 port);
    // The port as the user typed it: a whole number from 1 to 65535, or the
    // server does not listen and the log says why.
    void start(const QString& portText);
    // Ends every connection thread and closes its client's connection.
    void stop();

    bool clientConnected() const; // at least one client connected

    // Where start() listens; all local addresses unless set.
    void setListenAddress(const QHostAddress& address);
    // How connections accepted from now on read their requests.
    void setReaderOptions(const FrameReader::Options& options);
    // Connections held at once, in all and per address; one over them is
    // closed as soon as it is accepted.
    void setConnectionLimits(const ConnectionLimits& limits);
    // The characters of a client's name kept, for connections accepted from now on.
    void setClientNameLength(int length);

signals:
    void sigDebugString(QString str, int level);
    void sigButtonChatClicked(int id);
    void sigKeyboardKey(int key);
    void sigSimulatorCommand(int kind, int arg1, int arg2); // pit and raw broadcast commands
    void sigClientCountChanged(int count);

public slots:
    void OnDebugString(QString str, int level);
    void OnClientDisconnected(); // from a connection thread's sigDisconnected

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void connectionFinished(VantorServerThread* thread);
    void endConnections();
    void forgetClient(VantorServerThread* thread);
    bool admit(qintptr socketDescriptor, QHostAddress* peer);
    void log(const QString& text);

    const RequestSources sources;
    QList<VantorServerThread*> threads;         // every thread not yet finished and deleted
    QSet<VantorServerThread*> connectedThreads; // those whose client has not gone
    QHash<VantorServerThread*, QHostAddress> peers; // each thread's peer, as counted
    ConnectionCounter connections;
    // Every line of the log goes through it, the connection threads' too,
    // so the window gets them in order and at a bounded rate.
    LogPump logPump;
    Acceptor acceptor; // takes the connections off the socket, see Acceptor
    MemoryReturn memoryReturn{this}; // what ended connections used, back to the system
    QHostAddress listenAddress = QHostAddress::Any;
    FrameReader::Options readerOptions;
    int clientNameLength = NetLimits().clientNameLength;
    // Held shared by each connection thread while it runs; taken whole on
    // destruction, so the end of every run is seen (also by
    // ThreadSanitizer, which cannot see into Qt's thread waits) before the
    // feed's listeners go.
    std::shared_mutex connectionRuns;
};
