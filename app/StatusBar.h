#pragma once

#include <QStatusBar>
#include <QString>

class QLabel;

// The main window's status bar: the simulator's state, the client state and
// the program's version, side by side as normal status-bar widgets.
class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void setIracingStatus(const QString& text);
    void setClientStatus(const QString& text);
    void setVersion(const QString& text);

private:
    QLabel* labelIracing;
    QLabel* labelClient;
    QLabel* labelVersion;
};

// The client label's text for a number of connected clients:
// "client not connected", "1 client connected", "3 clients connected".
QString clientStatusText(int connectedClients);
