#pragma once

#include "simlink/SimSnapshot.h"
#include "app/VantorServices.h"
#include "ui_Vantor.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class AppSettings;
class InputGate;
class MqttBridge;

namespace platform {
class SecretStore;
}
class TelemetryFeed;
struct FeedRecord;
class QCloseEvent;
class SimulatorInput;
class VantorServer;
class WebDashboard;

// The main window: owns the form, the settings store, the feed that reads
// the simulator link, the timers that show its records, the network list,
// the simulator snapshot and, while it runs, the server. Everything here
// runs on the GUI thread, which never calls the link's reading side.
class Vantor : public QMainWindow
{
    Q_OBJECT

public:
    // With the real simulator link, desktop, dialogs and network interfaces.
    explicit Vantor(QWidget* parent = nullptr);
    // With the given services; null ones are replaced by the real ones.
    explicit Vantor(const VantorServices& services, QWidget* parent = nullptr);
    ~Vantor() override;

    // The debug log keeps this many paragraphs and drops the oldest beyond
    // it: every client connection adds lines, so an unbounded log would let
    // any client grow the program's memory without end.
    static constexpr int MaxLogParagraphs = 10000;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnTimer();
    void OnTimerIracingVariable();
    void OnOpenFolderDlgIracingDocuments();
    void OnComboBoxChanged(int index);
    void OnServerButton();
    void OnDebugString(QString msg, int level);

private:
    // The server's chat-macro and key-press requests; connected as plain
    // callables, so they are not slots.
    void OnButtonChatClicked(int id);
    void OnKeyboardKey(int key);
    void OnSimulatorCommand(int kind, int arg1, int arg2);

    void showSession();
    void takeSessionInfo(const FeedRecord& record);

    void startServer();
    void stopServer();
    void startDashboard();
    void stopDashboard();
    void showDashboardAddress();
    QString dashboardAddress() const;
    void showPhoneDialog();
    void fillSettingsWidgets();
    void configureStartup();
    void logControlsCfg();
    void fillNetworkList();
    void fillInputFromList();
    // The server's settings are fixed while it runs; who may send input is not.
    void setServerSettingsEditable(bool editable);
    void armAutostart();
    void storeSettings();
    void showAppIniMissing();

    Ui::VantorClass ui;
    bool iracingConnected = false;
    bool iracingForeground = false;
    std::unique_ptr<AppSettings> settings;
    // Children of the window with object names, found like its widgets.
    QTimer timer{this};
    QTimer timerIracingVariable{this};
    QList<QString> netAddresses;
    VantorServer* server = nullptr;
    WebDashboard* dashboard = nullptr; // the browser dashboard, while the server runs
    SimSnapshot snapshot;
    void startMqtt();
    std::unique_ptr<platform::SecretStore> secrets;
    std::unique_ptr<InputGate> mqttInputGate;
    MqttBridge* mqtt = nullptr; // the MQTT bridge; deleted before the feed
    bool logHasMessages = false; // the log's first paragraph is taken

    // The real services made for those the caller left out.
    struct OwnedServices;
    std::unique_ptr<OwnedServices> ownedServices;
    VantorServices services;
    std::unique_ptr<SimulatorInput> simulatorInput; // carries out the two requests
    // The one reader of the simulator link; last, so it ends before the link.
    std::unique_ptr<TelemetryFeed> feed;
    std::uint64_t monitoredVersion = 0; // the record the monitor last took
    std::uint64_t sampledVersion = 0;   // the record the sampler last took
};
