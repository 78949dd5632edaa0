// The form VantorClass and the status bar, set up on a bare main window
// (before any start-up configuration).

#include "app/StatusBar.h"
#include "tests/support/IsolatedTestMain.h"
#include "ui_Vantor.h"

#include <QTranslator>

namespace {
// Picks the text property by widget type. Check boxes, push buttons and tool buttons all match
// QAbstractButton. The fallback is not an empty string, because many rows expect "" and a type
// unknown here would otherwise pass as an empty widget.
QString textOf(QWidget* widget)
{
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return QStringLiteral("<no text>");
}

// Tags every text of the form's translation context.
class TaggingTranslator : public QTranslator
{
public:
    // A translator without a loaded file counts as empty by default. Saying otherwise makes Qt
    // treat this one as having content when it is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // Converted to QByteArray so that == compares the characters and not two pointers.
        if (QByteArray(context) == "VantorClass")
            return QStringLiteral("T:") + QString::fromUtf8(sourceText);
        // A null string means "no translation here", so texts of other contexts, such as Qt's own,
        // stay as they are.
        return QString();
    }
};

} // namespace

// Each test gets a new main window with only the form set up on it, so the checks see the state
// before any start-up code has changed a text or filled a list. Widgets are mostly looked up by
// object name, which makes the names part of what is tested.
class TestVantorForm : public QObject
{
    Q_OBJECT

    QMainWindow* window = nullptr;
    // Holds plain pointers to widgets owned by the window. They are valid from setupUi() in init()
    // until cleanup() deletes the window, and are then filled again for the next test.
    Ui::VantorClass ui;

    template <typename T = QWidget> T* named(const char* name) const
    {
        // Returns null if no child has both this name and this type, so a lookup with a specific
        // type also checks the widget's class.
        return window->findChild<T*>(QLatin1String(name));
    }

private slots:
    void init()
    {
        window = new QMainWindow;
        ui.setupUi(window);
    }
    void cleanup()
    {
        // Takes the whole form with it, as its widgets are children of the window. This also
        // covers tests that closed the window, since closing merely hides it.
        delete window;
        window = nullptr;
    }

    void window_properties()
    {
        QCOMPARE(window->objectName(), QStringLiteral("VantorClass"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantor"));
        QCOMPARE(window->centralWidget(), named("centralWidget"));
        QCOMPARE(window->centralWidget()->layout(), named<QGridLayout>("gridLayout"));
        // menuBar() creates a bar if none was set, so it would never be null. Only the comparison
        // with the named one shows that the form installed its own.
        QCOMPARE(window->menuBar(), named<QMenuBar>("menuBar"));
    }

    // The form names the window only if it has no name yet. The other tests see "VantorClass"
    // because their window starts without one.
    void existingObjectNameIsKept()
    {
        QMainWindow other;
        other.setObjectName(QStringLiteral("AlreadyNamed"));
        Ui::VantorClass form;
        form.setupUi(&other);
        QCOMPARE(other.objectName(), QStringLiteral("AlreadyNamed"));
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");

        // The name serves twice, as label of the row in the test report and as the key for the
        // lookup, so a failing row points straight at its widget.
        auto row = [](const char* name, const char* cls, const char* text) {
            QTest::newRow(name) << QString(name) << QString(cls) << QString::fromUtf8(text);
        };
        row("groupBox_paths", "QGroupBox", "Paths");
        row("groupBox_server", "QGroupBox", "Server");
        row("pushButton_startServer", "QPushButton", "Start Server");
        row("checkBox_startup_server", "QCheckBox", "Server starts at startup");
        row("groupBox", "QGroupBox", "Session");
        // An empty text is an expectation of its own: the form must not preset the log, the edit
        // fields or the combo boxes.
        row("plainTextEdit_debug", "QPlainTextEdit", "");
        row("label_dashboard", "QLabel", "Dashboard:");
        row("pushButton_phone", "QPushButton", "Phone...");

        row("label_4", "QLabel", "Path to iracing documents");
        row("lineEdit_ir_PathDocuments", "QLineEdit", "");
        row("toolButton_openFolder", "QToolButton", "...");

        row("label_3", "QLabel", "Network:");
        row("comboBox_netinterfaces", "QComboBox", "");
        row("label", "QLabel", "IP:");
        row("lineEdit_ip", "QLineEdit", "");
        row("label_2", "QLabel", "Port:");
        row("lineEdit_port", "QLineEdit", "");
        row("label_inputfrom", "QLabel", "Input from:");
        row("comboBox_inputfrom", "QComboBox", "");

        row("label_5", "QLabel", "Time:");
        row("label_sessionTime", "QLabel", "0");
        row("label_8", "QLabel", "Laps:");
        row("label_laps", "QLabel", "0/0");
        row("label_6", "QLabel", "Type:");
        row("label_sessionType", "QLabel", "n/a");
        row("label_7", "QLabel", "Track:");
        row("label_trackname", "QLabel", "n/a");
    }

    // Every row is checked for existence, class, text and window, in that order, so a missing
    // widget fails before it is used.
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);

        QWidget* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        // Compares the exact class name. A cast would also accept a subclass, for instance a
        // promoted widget in place of the plain one.
        QCOMPARE(QString(widget->metaObject()->className()), className);
        QCOMPARE(textOf(widget), text);
        QCOMPARE(widget->window(), window);
    }

    void editingFlags()
    {
        QVERIFY(named<QPlainTextEdit>("plainTextEdit_debug")->isReadOnly());
        QVERIFY(named<QLabel>("label_trackname")->wordWrap());
        QVERIFY(!named<QComboBox>("comboBox_netinterfaces")->isEditable());
        // The form brings no entries; the network list is filled only when the real window starts.
        QCOMPARE(named<QComboBox>("comboBox_netinterfaces")->count(), 0);
        for (const char* name : {"lineEdit_ir_PathDocuments", "lineEdit_ip", "lineEdit_port"})
            QVERIFY2(!named<QLineEdit>(name)->isReadOnly(), name);
        // Asserts that the form leaves the port field without input checks, so it accepts any
        // text.
        QVERIFY(!named<QLineEdit>("lineEdit_port")->validator());
    }

    void logCannotBeTypedInto()
    {
        window->show();
        // Wait until the window is really on screen, so that focus and key events reach the log as
        // they would for a user.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* log = named<QPlainTextEdit>("plainTextEdit_debug");
        log->setFocus();
        QTest::keyClicks(log, QStringLiteral("typed"));
        // The read-only flag is checked elsewhere; this shows its effect, that typed keys leave no
        // text.
        QCOMPARE(log->toPlainText(), QString());
    }

    void menuAndToolBar()
    {
        auto* menuBar = named<QMenuBar>("menuBar");
        auto* menu = named<QMenu>("menuVantor");
        auto* exit = window->findChild<QAction*>(QStringLiteral("actionExit"));
        QVERIFY(menuBar && menu && exit);
        QCOMPARE(menu->title(), QStringLiteral("Vantor"));
        // Comparing whole lists rules out extra entries as well: one menu in the bar and one
        // action in that menu.
        QCOMPARE(menuBar->actions(), QList<QAction*>{menu->menuAction()});
        QCOMPARE(menu->actions(), QList<QAction*>{exit});
        QCOMPARE(exit->text(), QStringLiteral("Exit"));
        // With the window as parent, the action is deleted together with it in cleanup().
        QCOMPARE(exit->parent(), window);

        auto* toolBar = named<QToolBar>("mainToolBar");
        QVERIFY(toolBar);
        QCOMPARE(window->toolBarArea(toolBar), Qt::TopToolBarArea);
        QVERIFY(toolBar->actions().isEmpty());
    }

    // setupUi() alone has to connect the action to the window, as nothing else is set up here.
    // trigger() calls the slot directly, so the result can be checked at once.
    void exitClosesTheWindow()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->findChild<QAction*>(QStringLiteral("actionExit"))->trigger();
        QVERIFY(!window->isVisible());
    }

    void statusBarIsThePromotedOne()
    {
        // Searching for StatusBar and not QStatusBar makes the lookup fail if the form created the
        // plain Qt class.
        auto* bar = window->findChild<StatusBar*>(QStringLiteral("statusBar"));
        QVERIFY(bar);
        // statusBar() would create a plain bar if none was set, so equality proves that the form
        // installed this one.
        QCOMPARE(window->statusBar(), bar);
        QCOMPARE(bar->parent(), window);
        // The direct base class is checked, so no further class may be put between the two.
        QCOMPARE(QString(bar->metaObject()->superClass()->className()),
                 QStringLiteral("QStatusBar"));
    }

    void statusBarLabels()
    {
        auto* bar = window->findChild<StatusBar*>(QStringLiteral("statusBar"));
        auto* iracing = bar->findChild<QLabel*>(QStringLiteral("labelIracing"));
        auto* client = bar->findChild<QLabel*>(QStringLiteral("labelClient"));
        auto* version = bar->findChild<QLabel*>(QStringLiteral("labelVersion"));
        QVERIFY(iracing && client && version);
        QCOMPARE(iracing->text(), QStringLiteral("iRacing not connected"));
        QCOMPARE(client->text(), QStringLiteral("client not connected"));
        // The version has no text until setVersion() is called, unlike the other two labels, which
        // begin with a "not connected" text.
        QCOMPARE(version->text(), QString());

        // The setters take over their text as given. "3 clients connected" is passed in ready-made
        // and not built from a number by the bar.
        bar->setIracingStatus(QStringLiteral("iRacing founded"));
        bar->setClientStatus(QStringLiteral("3 clients connected"));
        bar->setVersion(QStringLiteral("v1.01"));
        QCOMPARE(iracing->text(), QStringLiteral("iRacing founded"));
        QCOMPARE(client->text(), QStringLiteral("3 clients connected"));
        QCOMPARE(version->text(), QStringLiteral("v1.01"));

        // Normal widgets, so a message covers them.
        window->show();
        // Needed for the visibility checks below: as long as the window is not shown, isVisible()
        // is false for each child, whatever the status bar does.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        bar->showMessage(QStringLiteral("temporary"));
        // QStatusBar hides widgets added with addWidget() while a temporary message is up, whereas
        // permanent ones would stay visible.
        QVERIFY(iracing->isHidden() || !iracing->isVisible());
        bar->clearMessage();
        QVERIFY(iracing->isVisible());
    }

    // Qt appends each new widget to the end of the focus chain, so the chain shows the order in
    // which the form creates them. Moving a line in the form changes the tab order; for example,
    // lineEdit_ip must come before lineEdit_port.
    void creationOrderIsTheFocusOrder()
    {
        const QStringList expected = {"centralWidget",
                                      "groupBox_paths",
                                      "label_4",
                                      "toolButton_openFolder",
                                      "lineEdit_ir_PathDocuments",
                                      "groupBox_server",
                                      "label_2",
                                      "lineEdit_ip",
                                      "lineEdit_port",
                                      "label",
                                      "comboBox_netinterfaces",
                                      "label_3",
                                      "checkBox_startup_server",
                                      "pushButton_startServer",
                                      "plainTextEdit_debug",
                                      "groupBox",
                                      "label_laps",
                                      "label_8",
                                      "label_sessionTime",
                                      "label_5",
                                      "label_6",
                                      "label_sessionType",
                                      "label_7",
                                      "label_trackname",
                                      "menuBar",
                                      "mainToolBar",
                                      "statusBar"};
        QStringList seen;
        QWidget* widget = window->nextInFocusChain();
        // The chain is a ring, so reaching the window again ends the walk.
        while (widget && widget != window) {
            // Skips inner widgets that Qt creates itself, such as parts of the text edit or the
            // combo boxes, and takes each name once. Only the relative order of the expected names
            // counts.
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
    }

    void textsGoThroughTheFormsTranslationContext()
    {
        TaggingTranslator translator;
        // Must be installed before setupUi(), which looks the texts up while it builds the form.
        QCoreApplication::installTranslator(&translator);
        QMainWindow other;
        Ui::VantorClass form;
        form.setupUi(&other);
        // Removed before the checks, so that a failing one, which returns early, cannot leave a
        // pointer to the destroyed local translator behind. The form keeps the texts it was given.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(other.windowTitle(), QStringLiteral("T:Vantor"));
        QCOMPARE(form.pushButton_startServer->text(), QStringLiteral("T:Start Server"));
        QCOMPARE(form.groupBox_paths->title(), QStringLiteral("T:Paths"));
        QCOMPARE(form.menuVantor->title(), QStringLiteral("T:Vantor"));
        QCOMPARE(form.actionExit->text(), QStringLiteral("T:Exit"));
        // Placeholder values are translated as well, not only captions: "n/a" arrives as "T:n/a".
        QCOMPARE(form.label_trackname->text(), QStringLiteral("T:n/a"));
    }
};

VANTOR_TEST_MAIN(TestVantorForm)
#include "tst_vantorform.moc"
