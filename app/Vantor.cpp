#include "Vantor.h"

#include "AppSettings.h"
#include "Desktop.h"
#include "NetworkInterfaceSource.h"
#include "PortText.h"
#include "UserPrompts.h"

#include <QCloseEvent>
#include <QDebug>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextCursor>

namespace {
constexpr int MonitorIntervalMs = 1000;
constexpr int DockLayoutVersion = 0;
} // namespace

struct Vantor::OwnedServices
{
    std::unique_ptr<platform::Desktop> desktop;
    std::unique_ptr<UserPrompts> prompts;
    std::unique_ptr<NetworkInterfaceSource> networkInterfaces;
};

Vantor::Vantor(QWidget* parent) : Vantor(VantorServices{}, parent) {}

Vantor::Vantor(const VantorServices& given, QWidget* parent)
    : QMainWindow(parent), ownedServices(std::make_unique<OwnedServices>()), services(given)
{
    if (!services.desktop) {
        ownedServices->desktop = platform::createDesktop();
        services.desktop = ownedServices->desktop.get();
    }
    if (!services.prompts) {
        ownedServices->prompts = std::make_unique<WidgetUserPrompts>();
        services.prompts = ownedServices->prompts.get();
    }
    if (!services.networkInterfaces) {
        ownedServices->networkInterfaces = std::make_unique<SystemNetworkInterfaces>();
        services.networkInterfaces = ownedServices->networkInterfaces.get();
    }

    ui.setupUi(this);

    settings = std::make_unique<AppSettings>(this);
    fillSettingsWidgets();

    connect(&timer, &QTimer::timeout, this, &Vantor::OnTimer);
    timer.start(MonitorIntervalMs);
    connect(&timerIracingVariable, &QTimer::timeout, this, &Vantor::OnTimerIracingVariable);
    connect(ui.pushButton_startServer, &QPushButton::clicked, this, &Vantor::OnServerButton);
    connect(ui.toolButton_openFolder, &QToolButton::clicked, this,
            &Vantor::OnOpenFolderDlgIracingDocuments);

    // Empty or damaged data is refused by Qt and leaves the form's layout.
    restoreState(settings->windowState(), DockLayoutVersion);
    restoreGeometry(settings->windowGeometry());

    ui.statusBar->setVersion(QStringLiteral(VANTOR_VERSION_TEXT));
}

Vantor::~Vantor()
{
    // A running server's client threads read the settings store, and members
    // die before the Qt children: end the server while the store still exists.
    qDeleteAll(findChildren<QTcpServer*>(QString(), Qt::FindDirectChildrenOnly));
}

void Vantor::fillSettingsWidgets()
{
    ui.lineEdit_ir_PathDocuments->setText(settings->iracingDocument());
    ui.lineEdit_ip->setText(settings->ip());
    ui.lineEdit_port->setText(QString::number(settings->port()));
    ui.checkBox_startup_server->setChecked(settings->autostartServer());
}

void Vantor::closeEvent(QCloseEvent* event)
{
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
        qWarning().noquote() << QStringLiteral("Port \"%1\" is not a whole number from 1 to "
                                               "65535; the stored port %2 is kept")
                                    .arg(portText)
                                    .arg(settings->port());
    }

    settings->setAutostartServer(ui.checkBox_startup_server->isChecked());
    settings->setWindowState(saveState(DockLayoutVersion));
    settings->setWindowGeometry(saveGeometry());
    settings->sync();
}

void Vantor::OnTimer()
{
    // The monitor: finds the simulator and shows the session once a second.
}

void Vantor::OnTimerIracingVariable()
{
    // The sampler: copies the telemetry into the snapshot ten times a second.
}

void Vantor::OnOpenFolderDlgIracingDocuments()
{
    // Lets the user choose the simulator's documents folder.
}

void Vantor::OnComboBoxChanged(int index)
{
    Q_UNUSED(index) // puts the chosen network entry's address into the IP field
}

void Vantor::OnServerButton()
{
    // Starts or stops the server.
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
    if (logHasMessages)
        cursor.insertBlock();
    cursor.insertText(msg);
    logHasMessages = true;

    if (followEnd)
        scroll->setValue(scroll->maximum());
}
