// The window's MQTT group against a broker that wants a password: the
// settings land in the `mqtt` group, the password only in the secret store,
// the connection's state is shown.

#include "app/AppSettings.h"
#include "app/MqttGroupBox.h"
#include "app/MqttSettings.h"
#include "mqtt/MqttBridge.h"
#include "platform/SecretStore.h"
#include "tests/mqtt/TestBroker.h"
#include "tests/support/IsolatedTestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// Checks the MQTT settings in two ways: by loading and storing them through ini files in a
// temporary directory, and by driving the group box's own widgets against a broker running in the
// test. The first test covers the defaults and the list of variables without any connection. The
// second fills in the fields, clicks apply, waits for the state label, then looks for the password
// in the ini file, the secret store and the log lines.
class TestMqttGroupBox : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void applyKeepsThePasswordOutOfTheSettings();
};

namespace {
// Stops the whole run through qFatal when no child has that name and type, so callers use the
// result without a null check.
template <typename T> T* field(QWidget& box, const char* name)
{
    T* widget = box.findChild<T*>(QStringLiteral("mqtt_") + QLatin1String(name));
    if (!widget)
        qFatal("no field %s", name);
    return widget;
}
} // namespace

void TestMqttGroupBox::defaults()
{
    QTemporaryDir dir;
    // Locals go in reverse order: the settings first, then this owner with the stores, and the
    // directory last, once nothing uses its files.
    QObject owner; // of the settings' stores
    AppSettings settings(dir.filePath("vantor.ini"), &owner);
    const MqttConfig config = loadMqttConfig(settings);
    QVERIFY(!config.enabled);
    QCOMPARE(config.port, quint16(1883));
    QVERIFY(config.verifyServerName);
    QVERIFY(!config.commandsAccepted);
    QCOMPARE(config.telemetryHz, 10);
    QVERIFY(config.prefix().startsWith("vantor/"));
    // "vantor/" is 7 characters long, so mid(7) is the rest of the prefix, which must stay a
    // single topic level.
    QVERIFY(!config.prefix().mid(7).contains('/'));
    // One underscore per replaced character: the space gives the first, and "/", "+" and "#" give
    // the last three.
    QCOMPARE(MqttConfig::topicSafe("my pc/+#"), QStringLiteral("my_pc___"));
    settings.setGroupValue("mqtt/tls", true);
    // The test has set no port, so the default moves from 1883 to 8883 once TLS is on.
    QCOMPARE(loadMqttConfig(settings).port, quint16(8883));

    // The variables round-trip, also as typed into the file by hand.
    MqttConfig chosen = config;
    chosen.telemetryVariables = QStringList{"Speed", "Gear"};
    storeMqttConfig(settings, chosen);
    settings.sync();
    QCOMPARE(loadMqttConfig(AppSettings(settings.fileName(), &owner)).telemetryVariables,
             chosen.telemetryVariables);
    QFile handFile(dir.filePath("byhand.ini"));
    QVERIFY(handFile.open(QIODevice::WriteOnly));
    handFile.write("[mqtt]\ntelemetryvars=RPM, Speed,Gear\n");
    handFile.close();
    QCOMPARE(loadMqttConfig(AppSettings(dir.filePath("byhand.ini"), &owner)).telemetryVariables,
             (QStringList{"RPM", "Speed", "Gear"}));
}

void TestMqttGroupBox::applyKeepsThePasswordOutOfTheSettings()
{
    mqtttest::TestBroker broker(mqtttest::TestBroker::Options{false, "driver", "pa55 word"});
    QVERIFY(broker.start());
    QTemporaryDir dir;
    QObject owner;
    AppSettings settings(dir.filePath("vantor.ini"), &owner);
    auto secrets = platform::createFileSecretStore(dir.filePath("secrets").toStdString());
    MqttBridge bridge(RequestSources{});
    MqttGroupBox box(settings, bridge, *secrets);
    // Connected before the click on apply, so that the lines logged while applying and connecting
    // are all there for the last check.
    QSignalSpy log(&box, &MqttGroupBox::logLine);

    QLineEdit* password = field<QLineEdit>(box, "password");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    field<QLineEdit>(box, "host")->setText("127.0.0.1");
    field<QSpinBox>(box, "port")->setValue(broker.port);
    field<QLineEdit>(box, "user")->setText("driver");
    password->setText("pa55 word");
    field<QCheckBox>(box, "enabled")->setChecked(true);
    field<QPushButton>(box, "apply")->click();

    QTRY_COMPARE_WITH_TIMEOUT(field<QLabel>(box, "state")->text(), QStringLiteral("Connected"), 10000);
    QVERIFY(password->text().isEmpty());
    QVERIFY(!password->placeholderText().isEmpty());

    settings.sync();
    QFile ini(settings.fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("[mqtt]"));
    QVERIFY(text.contains("user=driver"));
    // Looks for "pa55" and not the whole password, since an ini file may write the space in an
    // escaped form.
    QVERIFY(!text.contains("pa55"));
    std::string error;
    QCOMPARE(QString::fromStdString(secrets->read(MqttPasswordName, error).value_or("")),
             QStringLiteral("pa55 word"));
    for (const QList<QVariant>& call : qAsConst(log))
        QVERIFY(!call.at(0).toString().contains("pa55"));
}

VANTOR_TEST_MAIN(TestMqttGroupBox)
#include "tst_mqttgroupbox.moc"
