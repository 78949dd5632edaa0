// The form VantorClass and the status bar, set up on a bare main window
// (before any start-up configuration).

#include "tests/support/IsolatedTestMain.h"
#include "app/StatusBar.h"
#include "ui_Vantor.h"

#include <QTranslator>

namespace {
struct Cell
{
    int row = -1;
    int column = -1;
    int rowSpan = 0;
    int columnSpan = 0;
    bool operator==(const Cell& o) const
    {
        return row == o.row && column == o.column && rowSpan == o.rowSpan &&
               columnSpan == o.columnSpan;
    }
};

Cell cellOf(QGridLayout* grid, QWidget* widget)
{
    Cell cell;
    const int index = grid->indexOf(widget);
    if (index >= 0)
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    return cell;
}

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
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArray(context) == "VantorClass")
            return QStringLiteral("T:") + QString::fromUtf8(sourceText);
        return QString();
    }
};

// The first and last pixel columns where a widget draws anything but its
// background (the colour of its top-left pixel); -1 when it draws nothing.
struct InkSpan
{
    int first = -1;
    int last = -1;
};

InkSpan inkSpan(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    InkSpan span;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                if (span.first < 0)
                    span.first = x;
                span.last = x;
                break;
            }
        }
    }
    return span;
}
} // namespace

Q_DECLARE_METATYPE(Cell)

class TestVantorForm : public QObject
{
    Q_OBJECT

    QMainWindow* window = nullptr;
    Ui::VantorClass ui;

    template <typename T = QWidget> T* named(const char* name) const
    {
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
        delete window;
        window = nullptr;
    }

    void window_properties()
    {
        QCOMPARE(window->objectName(), QStringLiteral("VantorClass"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantor"));
        QCOMPARE(window->size(), QSize(526, 373));
        QCOMPARE(window->centralWidget(), named("centralWidget"));
        QCOMPARE(window->centralWidget()->layout(), named<QGridLayout>("gridLayout"));
        QCOMPARE(window->menuBar(), named<QMenuBar>("menuBar"));
        QCOMPARE(window->menuBar()->geometry(), QRect(0, 0, 526, 21));
    }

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
        QTest::addColumn<QString>("layout");
        QTest::addColumn<Cell>("cell");
        QTest::addColumn<QString>("text");

        auto row = [](const char* name, const char* cls, const char* layout, Cell cell,
                      const char* text) {
            QTest::newRow(name) << QString(name) << QString(cls) << QString(layout) << cell
                                << QString::fromUtf8(text);
        };
        row("groupBox_paths", "QGroupBox", "gridLayout", {0, 1, 1, 2}, "Paths");
        row("groupBox_server", "QGroupBox", "gridLayout", {0, 3, 2, 3}, "Server");
        row("pushButton_startServer", "QPushButton", "gridLayout", {1, 1, 1, 1}, "Start Server");
        row("checkBox_startup_server", "QCheckBox", "gridLayout", {1, 2, 1, 1},
            "Server starts at startup");
        row("groupBox", "QGroupBox", "gridLayout", {2, 1, 1, 5}, "Session");
        row("plainTextEdit_debug", "QPlainTextEdit", "gridLayout", {3, 1, 1, 6}, "");
        row("label_dashboard", "QLabel", "gridLayout", {4, 1, 1, 5}, "Dashboard:");
        row("pushButton_phone", "QPushButton", "gridLayout", {4, 6, 1, 1}, "Phone...");

        row("label_4", "QLabel", "gridLayout_3", {0, 0, 1, 1}, "Path to iracing documents");
        row("lineEdit_ir_PathDocuments", "QLineEdit", "gridLayout_3", {1, 0, 1, 1}, "");
        row("toolButton_openFolder", "QToolButton", "gridLayout_3", {1, 1, 1, 1}, "...");

        row("label_3", "QLabel", "gridLayout_2", {0, 0, 1, 1}, "Network:");
        row("comboBox_netinterfaces", "QComboBox", "gridLayout_2", {0, 1, 1, 1}, "");
        row("label", "QLabel", "gridLayout_2", {1, 0, 1, 1}, "IP:");
        row("lineEdit_ip", "QLineEdit", "gridLayout_2", {1, 1, 1, 1}, "");
        row("label_2", "QLabel", "gridLayout_2", {2, 0, 1, 1}, "Port:");
        row("lineEdit_port", "QLineEdit", "gridLayout_2", {2, 1, 1, 1}, "");
        row("label_inputfrom", "QLabel", "gridLayout_2", {3, 0, 1, 1}, "Input from:");
        row("comboBox_inputfrom", "QComboBox", "gridLayout_2", {3, 1, 1, 1}, "");

        row("label_5", "QLabel", "gridLayout_4", {0, 0, 1, 1}, "Time:");
        row("label_sessionTime", "QLabel", "gridLayout_4", {0, 1, 1, 1}, "0");
        row("label_8", "QLabel", "gridLayout_4", {0, 3, 1, 1}, "Laps:");
        row("label_laps", "QLabel", "gridLayout_4", {0, 4, 1, 1}, "0/0");
        row("label_6", "QLabel", "gridLayout_4", {1, 0, 1, 1}, "Type:");
        row("label_sessionType", "QLabel", "gridLayout_4", {1, 1, 1, 1}, "n/a");
        row("label_7", "QLabel", "gridLayout_4", {1, 3, 1, 1}, "Track:");
        row("label_trackname", "QLabel", "gridLayout_4", {1, 4, 1, 1}, "n/a");
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, layout);
        QFETCH(Cell, cell);
        QFETCH(QString, text);

        QWidget* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(QString(widget->metaObject()->className()), className);
        auto* grid = window->findChild<QGridLayout*>(layout);
        QVERIFY(grid);
        QCOMPARE(cellOf(grid, widget), cell);
        QCOMPARE(textOf(widget), text);
        QCOMPARE(widget->window(), window);
    }

    void columnZeroOfTheMainGridStaysEmpty()
    {
        auto* grid = named<QGridLayout>("gridLayout");
        for (int row = 0; row < grid->rowCount(); ++row)
            QVERIFY2(!grid->itemAtPosition(row, 0), qPrintable(QString::number(row)));
    }

    void sizePolicies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("horizontalStretch");
        QTest::addColumn<int>("verticalStretch");
        QTest::newRow("groupBox_paths") << "groupBox_paths" << int(QSizePolicy::Preferred)
                                        << int(QSizePolicy::Preferred) << 1 << 0;
        QTest::newRow("groupBox_server") << "groupBox_server" << int(QSizePolicy::Preferred)
                                         << int(QSizePolicy::Preferred) << 0 << 0;
        QTest::newRow("pushButton_startServer")
            << "pushButton_startServer" << int(QSizePolicy::Minimum) << int(QSizePolicy::Fixed) << 0
            << 0;
        QTest::newRow("checkBox_startup_server")
            << "checkBox_startup_server" << int(QSizePolicy::Minimum) << int(QSizePolicy::Fixed)
            << 0 << 0;
    }

    void sizePolicies()
    {
        QFETCH(QString, name);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QFETCH(int, horizontalStretch);
        QFETCH(int, verticalStretch);
        QWidget* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        const QSizePolicy policy = widget->sizePolicy();
        QCOMPARE(int(policy.horizontalPolicy()), horizontal);
        QCOMPARE(int(policy.verticalPolicy()), vertical);
        QCOMPARE(policy.horizontalStretch(), horizontalStretch);
        QCOMPARE(policy.verticalStretch(), verticalStretch);

        // The height-for-width flag comes from the widget's own default.
        QScopedPointer<QWidget> fresh;
        if (qobject_cast<QGroupBox*>(widget))
            fresh.reset(new QGroupBox);
        else if (qobject_cast<QCheckBox*>(widget))
            fresh.reset(new QCheckBox);
        else
            fresh.reset(new QPushButton);
        QCOMPARE(policy.hasHeightForWidth(), fresh->sizePolicy().hasHeightForWidth());
    }

    void othersKeepTheirDefaultPolicy()
    {
        QCOMPARE(named("groupBox")->sizePolicy(), QGroupBox().sizePolicy());
        QCOMPARE(named("plainTextEdit_debug")->sizePolicy(), QPlainTextEdit().sizePolicy());
    }

    void spacers()
    {
        auto* grid = named<QGridLayout>("gridLayout_4");
        int spacers = 0;
        for (int i = 0; i < grid->count(); ++i) {
            if (grid->itemAt(i)->spacerItem())
                ++spacers;
        }
        QCOMPARE(spacers, 4);
        for (const QPoint& cell : {QPoint(0, 2), QPoint(0, 5), QPoint(1, 2), QPoint(1, 5)}) {
            QLayoutItem* item = grid->itemAtPosition(cell.x(), cell.y());
            QVERIFY(item);
            QSpacerItem* spacer = item->spacerItem();
            QVERIFY(spacer);
            QCOMPARE(spacer->sizeHint(), QSize(40, 20));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        }
    }

    // Shown, every widget keeps clear of the edges of the box (or window) it
    // sits in and of its neighbours.
    void widgetsKeepClearOfTheirBoxAndEachOther()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const char* name : {"gridLayout", "gridLayout_3", "gridLayout_2", "gridLayout_4"}) {
            auto* grid = named<QGridLayout>(name);
            QVERIFY2(grid, name);
            grid->activate();
            const QRect inside = grid->parentWidget()->rect().adjusted(6, 6, -6, -6);
            QList<QWidget*> widgets;
            for (int i = 0; i < grid->count(); ++i) {
                if (QWidget* widget = grid->itemAt(i)->widget())
                    widgets << widget;
            }
            QVERIFY2(!widgets.isEmpty(), name);
            for (QWidget* widget : widgets) {
                const QString where = QStringLiteral("%1 in %2").arg(widget->objectName(), name);
                QVERIFY2(inside.contains(widget->geometry()), qPrintable(where));
                for (QWidget* other : widgets) {
                    // Apart by at least 4 pixels: each grown by 2 still does not meet.
                    QVERIFY2(other == widget ||
                                 !widget->geometry()
                                      .adjusted(-2, -2, 2, 2)
                                      .intersects(other->geometry().adjusted(-2, -2, 2, 2)),
                             qPrintable(where + " and " + other->objectName()));
                }
            }
        }
        QCOMPARE(named("groupBox_paths")->layout(), named<QGridLayout>("gridLayout_3"));
        QCOMPARE(named("groupBox_server")->layout(), named<QGridLayout>("gridLayout_2"));
        QCOMPARE(named("groupBox")->layout(), named<QGridLayout>("gridLayout_4"));
    }

    void editingFlags()
    {
        QVERIFY(named<QPlainTextEdit>("plainTextEdit_debug")->isReadOnly());
        QVERIFY(named<QLabel>("label_trackname")->wordWrap());
        QVERIFY(!named<QComboBox>("comboBox_netinterfaces")->isEditable());
        QCOMPARE(named<QComboBox>("comboBox_netinterfaces")->count(), 0);
        for (const char* name : {"lineEdit_ir_PathDocuments", "lineEdit_ip", "lineEdit_port"})
            QVERIFY2(!named<QLineEdit>(name)->isReadOnly(), name);
        QVERIFY(!named<QLineEdit>("lineEdit_port")->validator());
    }

    void logCannotBeTypedInto()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* log = named<QPlainTextEdit>("plainTextEdit_debug");
        log->setFocus();
        QTest::keyClicks(log, QStringLiteral("typed"));
        QCOMPARE(log->toPlainText(), QString());
    }

    void menuAndToolBar()
    {
        auto* menuBar = named<QMenuBar>("menuBar");
        auto* menu = named<QMenu>("menuVantor");
        auto* exit = window->findChild<QAction*>(QStringLiteral("actionExit"));
        QVERIFY(menuBar && menu && exit);
        QCOMPARE(menu->title(), QStringLiteral("Vantor"));
        QCOMPARE(menuBar->actions(), QList<QAction*>{menu->menuAction()});
        QCOMPARE(menu->actions(), QList<QAction*>{exit});
        QCOMPARE(exit->text(), QStringLiteral("Exit"));
        QCOMPARE(exit->parent(), window);

        auto* toolBar = named<QToolBar>("mainToolBar");
        QVERIFY(toolBar);
        QCOMPARE(window->toolBarArea(toolBar), Qt::TopToolBarArea);
        QVERIFY(toolBar->actions().isEmpty());
    }

    void exitClosesTheWindow()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->findChild<QAction*>(QStringLiteral("actionExit"))->trigger();
        QVERIFY(!window->isVisible());
    }

    void statusBarIsThePromotedOne()
    {
        auto* bar = window->findChild<StatusBar*>(QStringLiteral("statusBar"));
        QVERIFY(bar);
        QCOMPARE(window->statusBar(), bar);
        QCOMPARE(bar->parent(), window);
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
        QCOMPARE(version->text(), QString());

        bar->setIracingStatus(QStringLiteral("iRacing founded"));
        bar->setClientStatus(QStringLiteral("3 clients connected"));
        bar->setVersion(QStringLiteral("v1.01"));
        QCOMPARE(iracing->text(), QStringLiteral("iRacing founded"));
        QCOMPARE(client->text(), QStringLiteral("3 clients connected"));
        QCOMPARE(version->text(), QStringLiteral("v1.01"));

        // Left to right, the first two sharing the room, the version as
        // narrow as its text; normal widgets, so a message would cover them.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(iracing->x() < client->x());
        QVERIFY(client->x() < version->x());
        QVERIFY(qAbs(iracing->width() - client->width()) <= 1);
        QCOMPARE(version->width(), version->sizeHint().width());
        // Each text keeps room from the edges of its field, so neighbouring
        // texts never run together.
        for (QLabel* label : {iracing, client, version}) {
            const InkSpan ink = inkSpan(label);
            QVERIFY2(ink.first >= 8, qPrintable(label->objectName()));
            QVERIFY2(label->width() - 1 - ink.last >= 8, qPrintable(label->objectName()));
        }
        bar->showMessage(QStringLiteral("temporary"));
        QVERIFY(iracing->isHidden() || !iracing->isVisible());
        bar->clearMessage();
        QVERIFY(iracing->isVisible());
    }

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
        while (widget && widget != window) {
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
    }

    void textsGoThroughTheFormsTranslationContext()
    {
        TaggingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        QMainWindow other;
        Ui::VantorClass form;
        form.setupUi(&other);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(other.windowTitle(), QStringLiteral("T:Vantor"));
        QCOMPARE(form.pushButton_startServer->text(), QStringLiteral("T:Start Server"));
        QCOMPARE(form.groupBox_paths->title(), QStringLiteral("T:Paths"));
        QCOMPARE(form.menuVantor->title(), QStringLiteral("T:Vantor"));
        QCOMPARE(form.actionExit->text(), QStringLiteral("T:Exit"));
        QCOMPARE(form.label_trackname->text(), QStringLiteral("T:n/a"));
    }
};

VANTOR_TEST_MAIN(TestVantorForm)
#include "tst_vantorform.moc"
