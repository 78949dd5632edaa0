#include "app/Vantor.h"

#include "app/AppIcon.h"
#include "app/AppLog.h"
#include "guard/LogText.h"
#include "app/AppSettings.h"
#include "app/NetworkInterfaceSource.h"
#include "app/PhoneDialog.h"
#include "app/MqttGroupBox.h"
#include "app/ProgramServices.h"
#include "mqtt/MqttBridge.h"
#include "platform/SecretStore.h"
#include "app/SimulatorDocuments.h"
#include "app/UserPrompts.h"
#include "feed/TelemetryFeed.h"
#include "platform/Desktop.h"
#include "protocol/InputPolicy.h"
#include "server/PortText.h"
#include "server/VantorServer.h"
#include "web/WebDashboard.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextCursor>
#include <QUrl>

namespace {
const char* const AppIniMissingText = "app.ini not found.\nPlease check path to iRacing Documents";
const char* const AutostartTimerName = "autostartTimer";
const char* const MonitorTimerName = "monitorTimer";
const char* const SamplerTimerName = "samplerTimer";
const char* const StartServerText = "Start Server";
const char* const StopServerText = "Stop Server";
constexpr int AutostartDelayMs = 1000;
constexpr int MonitorIntervalMs = 1000;
constexpr int DockLayoutVersion = 0;
} // namespace

Vantor::Vantor(const VantorServices& outside, QWidget* parent)
    : Vantor(std::make_unique<ProgramServices>(outside), nullptr, parent)
{
}

Vantor::Vantor(ProgramServices& services, QWidget* parent) : Vantor(nullptr, &services, parent) {}

Vantor::Vantor(std::unique_ptr<ProgramServices> own, ProgramServices* given, QWidget* parent)
    : QMainWindow(parent), ownedProgram(std::move(own)), program(given ? *given : *ownedProgram),
      services(program.outside())
{
    ui.setupUi(this);
    setWindowIcon(vantorIcon());
    ui.plainTextEdit_debug->setMaximumBlockCount(MaxLogParagraphs);

    settings = std::make_unique<AppSettings>(this);
    // The connection threads and the browsers read the store as it is now.
    AppSettings* store = settings.get();
    program.useSettings({[store] { return store->iracingDocument(); },
                         [store] { return store->inputFrom(); },
                         [store] {
                             return race::RaceSettings{store->raceFuelLaps(),
                                                       store->raceFuelMarginLaps()};
                         },
                         [this](const QString& line, int level) { OnDebugString(line, level); }});
    fillSettingsWidgets();
    configureStartup();
    addMqttGroup();

    timer.setObjectName(QLatin1String(MonitorTimerName));
    timerIracingVariable.setObjectName(QLatin1String(SamplerTimerName));
    connect(&timer, &QTimer::timeout, this, &Vantor::OnTimer);
    timer.start(MonitorIntervalMs);
    connect(&timerIracingVariable, &QTimer::timeout, this, &Vantor::OnTimerIracingVariable);
    connect(ui.pushButton_startServer, &QPushButton::clicked, this, &Vantor::OnServerButton);
    connect(ui.toolButton_openFolder, &QToolButton::clicked, this,
            &Vantor::OnOpenFolderDlgIracingDocuments);
    connect(ui.pushButton_phone, &QPushButton::clicked, this, &Vantor::showPhoneDialog);
    connect(ui.lineEdit_ip, &QLineEdit::textChanged, this, &Vantor::showDashboardAddress);
    showDashboardAddress();

    // Empty or damaged data is refused by Qt and leaves the form's layout.
    restoreState(settings->windowState(), DockLayoutVersion);
    restoreGeometry(settings->windowGeometry());

    ui.statusBar->setVersion(QStringLiteral(VANTOR_VERSION_TEXT));
}

Vantor::~Vantor()
{
    // A running server's client threads read the settings store, and members
    // die before the Qt children: end the server while the store still exists.
    // Forgotten first, so nothing reached from its destruction uses it.
    server = nullptr;
    qDeleteAll(findChildren<QTcpServer*>(QString(), Qt::FindDirectChildrenOnly));
    // Its browsers' requests read the settings store too.
    stopDashboard();
    program.useSettings({});
}

void Vantor::addMqttGroup()
{
    const QString secretsFolder = QFileInfo(settings->fileName()).absolutePath() + QStringLiteral("/secrets");
    secrets = platform::createSecretStore(QFile::encodeName(secretsFolder).toStdString());
    MqttBridge& mqtt = program.mqttBridge();
    connect(&mqtt, &MqttBridge::sigDebugString, this, &Vantor::OnDebugString);
    connect(&mqtt, &MqttBridge::sigButtonChatClicked, this, &Vantor::OnButtonChatClicked);
    connect(&mqtt, &MqttBridge::sigKeyboardKey, this, &Vantor::OnKeyboardKey);
    connect(&mqtt, &MqttBridge::sigSimulatorCommand, this, &Vantor::OnSimulatorCommand);
    auto* box = new MqttGroupBox(*settings, mqtt, *secrets, this);
    connect(box, &MqttGroupBox::logLine, this, &Vantor::OnDebugString);
    ui.gridLayout->addWidget(box, ui.gridLayout->rowCount(), 1, 1, 5);
    box->startIfEnabled();
}

void Vantor::fillSettingsWidgets()
{
    ui.lineEdit_ir_PathDocuments->setText(settings->iracingDocument());
    ui.lineEdit_ip->setText(settings->ip());
    ui.lineEdit_port->setText(QString::number(settings->port()));
    ui.checkBox_startup_server->setChecked(settings->autostartServer());
}

void Vantor::configureStartup()
{
    // Without app.ini the box is shown and controls.cfg is not looked at; the
    // network list and the autostart are set up either way.
    if (holdsAppIni(settings->iracingDocument()))
        logControlsCfg();
    else
        showAppIniMissing();

    fillNetworkList();
    fillInputFromList();
    armAutostart();
}

void Vantor::logControlsCfg()
{
    qCDebug(vantorApp).noquote() << controlsCfgLogText(settings->iracingDocument());
}

void Vantor::fillNetworkList()
{
    netAddresses.clear();
    const QList<NetworkEntry> entries = networkEntries(services.networkInterfaces->interfaces());
    for (const NetworkEntry& entry : entries) {
        ui.comboBox_netinterfaces->addItem(entry.text);
        netAddresses.append(entry.address);
    }

    // No match keeps the selection where filling left it: the first entry.
    const int stored = ui.comboBox_netinterfaces->findText(settings->netInterface());
    if (stored >= 0)
        ui.comboBox_netinterfaces->setCurrentIndex(stored);

    const int current = ui.comboBox_netinterfaces->currentIndex();
    if (current >= 0 && current < netAddresses.size())
        ui.lineEdit_ip->setText(netAddresses.at(current));

    // Connected only now, so that filling the list stores nothing.
    connect(ui.comboBox_netinterfaces, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Vantor::OnComboBoxChanged);
}

void Vantor::fillInputFromList()
{
    QComboBox* box = ui.comboBox_inputfrom;
    box->addItem(QStringLiteral("Any device"), QLatin1String(InputPolicy::anyText));
    box->addItem(QStringLiteral("This PC only"), QLatin1String(InputPolicy::localText));
    box->addItem(QStringLiteral("No device"), QLatin1String(InputPolicy::noneText));

    // A stored list is offered as it is; a broken one shows what it is taken
    // for (this PC only), and stays stored until another choice is made.
    const QString stored = settings->inputFrom();
    const InputPolicy policy = InputPolicy::fromText(stored);
    int current = 0;
    switch (policy.mode()) {
    case InputPolicy::Mode::Any:
        current = 0;
        break;
    case InputPolicy::Mode::Local:
        current = 1;
        break;
    case InputPolicy::Mode::None:
        current = 2;
        break;
    case InputPolicy::Mode::List:
        box->addItem(stored.trimmed(), stored.trimmed());
        current = 3;
        break;
    }
    box->setCurrentIndex(current);

    // Connected only now, so that filling the list stores nothing. The
    // server reads the setting at every input request; open dashboard pages
    // are told at once, so that they show or hide their command buttons.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index < 0)
            return;
        settings->setInputFrom(ui.comboBox_inputfrom->itemData(index).toString());
        if (dashboard)
            dashboard->inputSettingChanged();
    });
}

void Vantor::setServerSettingsEditable(bool editable)
{
    const QList<QWidget*> widgets =
        ui.groupBox_server->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* widget : widgets)
        if (widget != ui.comboBox_inputfrom && widget != ui.label_inputfrom)
            widget->setEnabled(editable);
}

void Vantor::armAutostart()
{
    if (!settings->autostartServer())
        return;
    auto* autostart = new QTimer(this);
    autostart->setObjectName(QLatin1String(AutostartTimerName));
    autostart->setSingleShot(true);
    connect(autostart, &QTimer::timeout, this, &Vantor::OnServerButton);
    autostart->start(AutostartDelayMs);
}

void Vantor::showAppIniMissing()
{
    services.prompts->showCritical(this, QStringLiteral("Vantor"),
                                   QLatin1String(AppIniMissingText));
}

void Vantor::closeEvent(QCloseEvent* event)
{
    // A tick after this would open the link and raise the resolution again.
    timer.stop();
    timerIracingVariable.stop();
    // Every close, also when the link never opened or no tick raised the
    // resolution: both calls then do nothing. The feed closes the link as it
    // ends.
    program.feed().stop();
    services.desktop->endHighTimerResolution();
    storeSettings();
    event->accept();
}

void Vantor::storeSettings()
{
    settings->setIracingDocument(ui.lineEdit_ir_PathDocuments->text());
    settings->setIp(ui.lineEdit_ip->text());

    const QString portText = ui.lineEdit_port->text();
    if (const std::optional<quint16> port = portFromText(portText)) {
        settings->setPort(*port);
    } else {
        qCDebug(vantorApp).noquote()
            << QStringLiteral("Port \"%1\" is not a whole number from 1 to "
                              "65535; the stored port %2 is kept")
                   .arg(portText)
                   .arg(settings->port());
    }

    settings->setAutostartServer(ui.checkBox_startup_server->isChecked());
    settings->setWindowState(saveState(DockLayoutVersion));
    settings->setWindowGeometry(saveGeometry());
    settings->sync();
}

void Vantor::OnOpenFolderDlgIracingDocuments()
{
    const QUrl chosen = services.prompts->chooseExistingFile(
        this, QStringLiteral("Path to iracing documents"),
        QUrl::fromLocalFile(ui.lineEdit_ir_PathDocuments->text()),
        QStringLiteral("iRacing (app.ini)"));
    const QString file = chosen.toLocalFile();
    if (file.isEmpty())
        return; // cancelled: field and store stay as they were

    ui.lineEdit_ir_PathDocuments->setText(QFileInfo(file).absolutePath());
    const QString folder = ui.lineEdit_ir_PathDocuments->text();
    if (holdsAppIni(folder))
        settings->setIracingDocument(folder);
    else
        showAppIniMissing();
}

void Vantor::OnComboBoxChanged(int index)
{
    if (index < 0 || index >= netAddresses.size())
        return;
    ui.lineEdit_ip->setText(netAddresses.at(index));
    settings->setNetInterface(ui.comboBox_netinterfaces->itemText(index));
}

void Vantor::OnServerButton()
{
    if (ui.pushButton_startServer->text() == QLatin1String(StartServerText))
        startServer();
    else
        stopServer();
}

void Vantor::startServer()
{
    if (!server) {
        server = new VantorServer(program.requestSources(), this);
        server->setConnectionLimits(settings->netLimits().tcp);
        server->setClientNameLength(settings->netLimits().clientNameLength);
        connect(server, &VantorServer::sigDebugString, this, &Vantor::OnDebugString);
        connect(server, &VantorServer::sigButtonChatClicked, this, &Vantor::OnButtonChatClicked);
        connect(server, &VantorServer::sigKeyboardKey, this, &Vantor::OnKeyboardKey);
        connect(server, &VantorServer::sigSimulatorCommand, this, &Vantor::OnSimulatorCommand);
        connect(server, &VantorServer::sigClientCountChanged, this, [this](int count) {
            tcpClients = count;
            ui.statusBar->setClientStatus(clientStatusText(tcpClients + browserClients));
        });
    }
    // The server checks the port text itself and logs why it cannot listen.
    // The dashboard serves the same clients, so it runs only beside a
    // listening server: a failed start leaves nothing listening.
    server->start(ui.lineEdit_port->text());
    if (server->isListening())
        startDashboard();

    // Also when listening failed: the next press stops and deletes the server.
    ui.pushButton_startServer->setText(QLatin1String(StopServerText));
    setServerSettingsEditable(false);
    ui.groupBox_paths->setEnabled(false);
}

void Vantor::stopServer()
{
    ui.pushButton_startServer->setText(QLatin1String(StartServerText));
    setServerSettingsEditable(true);
    ui.groupBox_paths->setEnabled(true);
    stopDashboard();
    if (!server)
        return;
    server->stop();
    server->deleteLater();
    server = nullptr;
}

void Vantor::startDashboard()
{
    if (!settings->webEnabled())
        return;
    if (!dashboard) {
        const NetLimits limits = settings->netLimits();
        WebListener::Limits webLimits;
        webLimits.connections = limits.web;
        webLimits.headsPerAddress = limits.webHeadsPerAddress;
        webLimits.clientNameLength = limits.clientNameLength;
        dashboard = &program.makeDashboard(webLimits);
        connect(dashboard, &WebDashboard::sigDebugString, this, &Vantor::OnDebugString);
        // Browsers are clients too.
        connect(dashboard, &WebDashboard::sigClientCountChanged, this, [this](int count) {
            browserClients = count;
            ui.statusBar->setClientStatus(clientStatusText(tcpClients + browserClients));
        });
        connect(dashboard, &WebDashboard::sigButtonChatClicked, this, &Vantor::OnButtonChatClicked);
        connect(dashboard, &WebDashboard::sigKeyboardKey, this, &Vantor::OnKeyboardKey);
        connect(dashboard, &WebDashboard::sigSimulatorCommand, this, &Vantor::OnSimulatorCommand);
    }
    const quint16 port = settings->webPort();
    if (dashboard->start(port)) {
        OnDebugString(QStringLiteral("(Web) - Dashboard at %1").arg(dashboardAddress()), 0);
    } else {
        OnDebugString(QStringLiteral("(Web) - Could not start the dashboard on port %1: %2")
                          .arg(port)
                          .arg(dashboard->errorString()),
                      0);
    }
}

void Vantor::stopDashboard()
{
    program.stopDashboard(); // ends its browsers' connections and its thread
    dashboard = nullptr;
    browserClients = 0;
    ui.statusBar->setClientStatus(clientStatusText(tcpClients));
}

QString Vantor::dashboardAddress() const
{
    return dashboardUrl(ui.lineEdit_ip->text(), settings->webPort());
}

void Vantor::showDashboardAddress()
{
    const QString url = dashboardAddress().toHtmlEscaped();
    ui.label_dashboard->setText(QStringLiteral("Dashboard: <a href=\"%1\">%1</a>").arg(url));
}

void Vantor::showPhoneDialog()
{
    PhoneDialog dialog(dashboardAddress(), this);
    dialog.exec();
}

void Vantor::OnDebugString(QString msg, int level)
{
    Q_UNUSED(level) // every level is shown alike

    // Not appendPlainText(): it writes a message after an empty first one into
    // the same paragraph, so that empty message would vanish.
    QPlainTextEdit* log = ui.plainTextEdit_debug;
    QScrollBar* scroll = log->verticalScrollBar();
    const bool followEnd = scroll->value() == scroll->maximum();

    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    if (logHasMessages && msg == lastLogLine) {
        // The same line again: one paragraph with a count, so that a client
        // repeating a request cannot push everything else out of the log.
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(repeatedLineText(msg, ++lastLogRepeats));
    } else {
        if (logHasMessages)
            cursor.insertBlock();
        cursor.insertText(msg);
        lastLogLine = msg;
        lastLogRepeats = 1;
    }
    logHasMessages = true;

    if (followEnd)
        scroll->setValue(scroll->maximum());
}
