/*
 * Builds the MQTT form and moves its values between the fields, the settings file, the secret
 * store and the bridge. Construction fills the fields from the saved settings and only checks
 * whether a password exists; startIfEnabled() then connects from the saved settings, while Apply
 * works from the fields. Apply writes the settings, then updates the password, and last starts or
 * stops the bridge, because start() reads the password back from the store and not from the field.
 * The bridge reports back through stateChanged, which sets the state label.
 */
#include "app/MqttGroupBox.h"

#include "app/AppSettings.h"
#include "app/MqttSettings.h"
#include "mqtt/MqttBridge.h"
#include "platform/SecretStore.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {
const char* const PasswordStoredText = "(stored; type to replace)";
} // namespace

// The widgets get this box as their parent, which deletes them with it. The settings, the bridge
// and the secret store are held by reference and must outlive the box.
MqttGroupBox::MqttGroupBox(AppSettings& settings, MqttBridge& bridge,
                           platform::SecretStore& secrets, QWidget* parent)
    : QGroupBox(QStringLiteral("MQTT"), parent), settings(settings), bridge(bridge), secrets(secrets),
      enabled(new QCheckBox(QStringLiteral("Publish to a broker"), this)),
      host(new QLineEdit(this)), port(new QSpinBox(this)),
      tls(new QCheckBox(QStringLiteral("TLS"), this)), caFile(new QLineEdit(this)),
      verifyName(new QCheckBox(QStringLiteral("Verify the server's name"), this)),
      user(new QLineEdit(this)), password(new QLineEdit(this)), clientId(new QLineEdit(this)),
      prefix(new QLineEdit(this)), telemetryHz(new QSpinBox(this)), raceHz(new QSpinBox(this)),
      variables(new QLineEdit(this)),
      commands(new QCheckBox(QStringLiteral("Accept commands (pit, macro)"), this)),
      discovery(new QCheckBox(QStringLiteral("Home Assistant discovery"), this)),
      applyButton(new QPushButton(QStringLiteral("Apply"), this)),
      state(new QLabel(QStringLiteral("Off"), this))
{
    setObjectName(QStringLiteral("groupBox_mqtt"));
    // Object names as the settings' keys, for finding the fields.
    const std::pair<QWidget*, const char*> names[] = {
        {enabled, "enabled"}, {host, "host"}, {port, "port"}, {tls, "tls"}, {caFile, "cafile"},
        {verifyName, "verifyservername"}, {user, "user"}, {password, "password"},
        {clientId, "clientid"}, {prefix, "topicprefix"}, {telemetryHz, "telemetryhz"},
        {raceHz, "racehz"}, {variables, "telemetryvars"}, {commands, "commands"},
        {discovery, "homeassistant"}, {applyButton, "apply"}, {state, "state"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QStringLiteral("mqtt_") + QLatin1String(name));
    // The ranges have to be set before fill(): a QSpinBox starts with 0 to 99 and would cut a port
    // such as 8000 to 99.
    port->setRange(1, 65535);
    telemetryHz->setRange(0, MqttConfig::MaxTelemetryHz);
    telemetryHz->setSuffix(QStringLiteral(" Hz"));
    raceHz->setRange(0, MqttConfig::MaxTelemetryHz);
    raceHz->setSuffix(QStringLiteral(" Hz"));
    password->setEchoMode(QLineEdit::Password);
    password->setAttribute(Qt::WA_InputMethodEnabled, false);
    prefix->setPlaceholderText(MqttConfig::defaultTopicPrefix());
    clientId->setPlaceholderText(QStringLiteral("from the topic prefix"));
    caFile->setPlaceholderText(QStringLiteral("the system's authorities"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));

    auto* grid = new QGridLayout(this);
    int row = 0;
    // Puts a label and its field side by side. The row is captured by reference, so each ++row
    // below moves the following calls down; the form has columns 0 to 3, room for two such pairs.
    auto labelled = [&](const char* text, QWidget* field, int column) {
        grid->addWidget(new QLabel(QLatin1String(text), this), row, column);
        grid->addWidget(field, row, column + 1);
    };
    grid->addWidget(enabled, row, 0, 1, 2);
    grid->addWidget(state, row, 2, 1, 2);
    ++row;
    labelled("Host", host, 0);
    labelled("Port", port, 2);
    ++row;
    grid->addWidget(tls, row, 0);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile);
    caRow->addWidget(browse);
    grid->addWidget(new QLabel(QStringLiteral("CA file"), this), row, 2);
    grid->addLayout(caRow, row, 3);
    ++row;
    grid->addWidget(verifyName, row, 0, 1, 2);
    ++row;
    labelled("User", user, 0);
    labelled("Password", password, 2);
    ++row;
    labelled("Topic prefix", prefix, 0);
    labelled("Client id", clientId, 2);
    ++row;
    labelled("Telemetry", telemetryHz, 0);
    labelled("Race", raceHz, 2);
    ++row;
    labelled("Variables", variables, 0);
    // labelled() gave the field one column; adding it again moves it to span columns 1 to 3.
    grid->addWidget(variables, row, 1, 1, 3);
    ++row;
    grid->addWidget(commands, row, 0, 1, 2);
    grid->addWidget(discovery, row, 2, 1, 2);
    ++row;
    grid->addWidget(applyButton, row, 3);

    connect(browse, &QToolButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("CA file"), caFile->text(),
                                                          QStringLiteral("Certificates (*.crt *.pem);;All files (*)"));
        // A cancelled dialog returns an empty name, and the field then keeps its text.
        if (!file.isEmpty())
            caFile->setText(file);
    });
    // The usual port follows the TLS switch while the other usual one is set.
    connect(tls, &QCheckBox::toggled, this, [this](bool on) {
        // A port other than these two stays as it is, whichever way the switch goes.
        if (on && port->value() == MqttConfig::PlainPort)
            port->setValue(MqttConfig::TlsPort);
        else if (!on && port->value() == MqttConfig::TlsPort)
            port->setValue(MqttConfig::PlainPort);
    });
    connect(applyButton, &QPushButton::clicked, this, &MqttGroupBox::apply);
    connect(&bridge, &MqttBridge::stateChanged, this, &MqttGroupBox::showState);

    fill(loadMqttConfig(settings));
    std::string error;
    // Only the presence of a password is kept; its text is dropped here. A read that fails counts
    // as none stored.
    passwordStored = secrets.read(MqttPasswordName, error).has_value();
    showPasswordState();
}

void MqttGroupBox::fill(const MqttConfig& c)
{
    // Setting the TLS box would otherwise fire the toggled handler, which can change the port just
    // filled in. With TLS on and the plain port saved, the field would show the TLS port, and the
    // next Apply would store it.
    const QSignalBlocker blocker(tls);
    enabled->setChecked(c.enabled);
    host->setText(c.host);
    port->setValue(c.port);
    tls->setChecked(c.tls);
    caFile->setText(c.caFile);
    verifyName->setChecked(c.verifyServerName);
    user->setText(c.userName);
    clientId->setText(c.clientId);
    prefix->setText(c.topicPrefix);
    telemetryHz->setValue(c.telemetryHz);
    raceHz->setValue(c.raceHz);
    variables->setText(c.telemetryVariables.join(QStringLiteral(",")));
    commands->setChecked(c.commandsAccepted);
    discovery->setChecked(c.homeAssistantDiscovery);
}

MqttConfig MqttGroupBox::fromFields() const
{
    MqttConfig c;
    c.enabled = enabled->isChecked();
    c.host = host->text().trimmed();
    c.port = quint16(port->value());
    c.tls = tls->isChecked();
    c.caFile = caFile->text().trimmed();
    c.verifyServerName = verifyName->isChecked();
    c.userName = user->text().trimmed();
    c.clientId = clientId->text().trimmed();
    c.topicPrefix = prefix->text().trimmed();
    c.telemetryHz = telemetryHz->value();
    c.raceHz = raceHz->value();
    // The list must hold only what the field names, so anything a new MqttConfig brings is removed
    // first. The field text " Speed, ,RPM" then gives Speed and RPM: the split keeps the blank
    // part and the trimmed test drops it.
    c.telemetryVariables.clear();
    for (const QString& name : variables->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            c.telemetryVariables.append(name.trimmed());
    // An emptied field means the default list, not an empty one; the field itself stays empty.
    if (c.telemetryVariables.isEmpty())
        c.telemetryVariables = MqttConfig::defaultTelemetryVariables();
    c.commandsAccepted = commands->isChecked();
    c.homeAssistantDiscovery = discovery->isChecked();
    return c;
}

void MqttGroupBox::showPasswordState()
{
    password->setPlaceholderText(passwordStored ? QLatin1String(PasswordStoredText) : QString());
}

void MqttGroupBox::apply()
{
    const MqttConfig config = fromFields();
    storeMqttConfig(settings, config);
    settings.sync();
    std::string error;
    // With a user name, a typed password is written and an empty field leaves the stored one
    // alone. Without a user name the stored password is removed, even if one was typed.
    if (!password->text().isEmpty() || config.userName.isEmpty()) {
        // A new password replaces the stored one; no user name, no password.
        const bool ok = config.userName.isEmpty() ? secrets.remove(MqttPasswordName, error)
                                                  : secrets.write(MqttPasswordName,
                                                                  password->text().toStdString(), error);
        // On failure passwordStored keeps its old value, since the store may still hold the
        // earlier password.
        if (ok) {
            passwordStored = !config.userName.isEmpty();
            if (passwordStored)
                emit logLine(QStringLiteral("(MQTT) - Password kept in %1")
                                 .arg(QString::fromStdString(secrets.where())),
                             0);
        } else {
            emit logLine(QStringLiteral("(MQTT) - The password could not be kept in %1: %2")
                             .arg(QString::fromStdString(secrets.where()), QString::fromStdString(error)),
                         0);
        }
        // Cleared after a failure as well, so the password has to be typed again for another try.
        password->clear();
        showPasswordState();
    }
    if (config.enabled)
        start(config);
    else
        bridge.stop();
}

// start() may emit logLine, so that signal needs its receiver connected before this call.
void MqttGroupBox::startIfEnabled()
{
    const MqttConfig config = loadMqttConfig(settings);
    if (config.enabled)
        start(config);
}

void MqttGroupBox::start(const MqttConfig& config)
{
    std::string error;
    QString secret;
    // Without a user name the store isn't asked and the bridge gets an empty password.
    if (!config.userName.isEmpty()) {
        // Three results are told apart: a value, no value with an error text, and no value without
        // one, which is taken as nothing stored. The bridge is started in all three, with an empty
        // password in the last two.
        const std::optional<std::string> stored = secrets.read(MqttPasswordName, error);
        if (stored) {
            secret = QString::fromStdString(*stored);
            emit logLine(QStringLiteral("(MQTT) - Password read from %1")
                             .arg(QString::fromStdString(secrets.where())),
                         0);
        }
        else if (!error.empty())
            emit logLine(QStringLiteral("(MQTT) - The password could not be read from %1: %2")
                             .arg(QString::fromStdString(secrets.where()), QString::fromStdString(error)),
                         0);
        else
            emit logLine(QStringLiteral("(MQTT) - No password is stored for user %1").arg(config.userName), 0);
    }
    bridge.start(config, secret);
}

void MqttGroupBox::showState(int next, const QString& line)
{
    // Both texts are replaced on each change, so an empty line also removes the tooltip of the
    // state before.
    state->setText(mqttStateText(next));
    state->setToolTip(line);
}
