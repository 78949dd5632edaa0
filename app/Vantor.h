#pragma once

#include "feed/SimSnapshot.h"
#include "app/VantorServices.h"
#include "ui_Vantor.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class AppSettings;
class ProgramServices;

namespace platform {
class SecretStore;
}
struct FeedRecord;
class QCloseEvent;
class VantorServer;
class WebDashboard;

// The main window: owns the form, the settings store, the timers that show
// the feed's records, the network list, the simulator snapshot and, while
// it runs, the server. The feed, the input handlers and the dashboard are
// the program's services (ProgramServices), which outlive the window.
// Everything here runs on the GUI thread, which never calls the link's
// reading side.
class Vantor : public QMainWindow
{
    Q_OBJECT

public:
    // With the program's services, which must outlive the window.
    explicit Vantor(ProgramServices& services, QWidget* parent = nullptr);
    // With services of its own, made from the given outside world (null
    // ones are replaced by the real ones).
    explicit Vantor(const VantorServices& outside = {}, QWidget* parent = nullptr);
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
    Vantor(std::unique_ptr<ProgramServices> own, ProgramServices* given, QWidget* parent);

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

    // Made by the second constructor; first, so that it goes last.
    std::unique_ptr<ProgramServices> ownedProgram;
    ProgramServices& program;
    const VantorServices& services; // the outside world, the program's

    Ui::VantorClass ui;
    bool iracingConnected = false;
    bool iracingForeground = false;
    std::unique_ptr<AppSettings> settings;
    // Children of the window with object names, found like its widgets.
    QTimer timer{this};
    QTimer timerIracingVariable{this};
    QList<QString> netAddresses;
    VantorServer* server = nullptr;
    WebDashboard* dashboard = nullptr; // the program's browser dashboard, while the server runs
    SimSnapshot snapshot;
    // The MQTT group, for the program's bridge; the password in the store.
    void addMqttGroup();
    std::unique_ptr<platform::SecretStore> secrets;
    bool logHasMessages = false; // the log's first paragraph is taken
    QString lastLogLine;         // the text of the log's last paragraph, before its count
    int lastLogRepeats = 0;      // how many times in a row it came
    int tcpClients = 0;          // as the server last counted them
    int browserClients = 0;      // as the dashboard last counted them

    std::uint64_t monitoredVersion = 0; // the record the monitor last took
    std::uint64_t sampledVersion = 0;   // the record the sampler last took
};
