// The real dialogs behind the window's prompt seam, answered by a timer,
// and the default window wiring them up.

#include "tests/app/AppTestSupport.h"
#include "tests/support/IsolatedTestMain.h"
#include "app/UserPrompts.h"
#include "app/Vantor.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <functional>

namespace {
// Calls handle() with the modal dialog of type T as soon as one is up.
template <typename T> void whenModalShown(std::function<void(T*)> handle)
{
    // Has to outlive this function, hence the application as parent. The caller opens its dialog
    // only after this returns, and the event loop of that dialog then drives the timer.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before handle() runs, so that events processed by the handler cannot lead to
            // a second call. deleteLater() is used because the timer's own signal is still being
            // delivered.
            poll->stop();
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start(10);
    // A dialog the handler failed to end would block the test for good;
    // close it so the test fails instead.
    QTimer::singleShot(10000, poll, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
}

// Copies of what the box showed, since the box is gone by the time the test compares. The defaults
// for shown and hasDefault are the opposite of what is expected, so a box that never came up
// cannot pass.
struct SeenBox
{
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool hasDefault = true;
    // Compared by address only and never followed.
    QWidget* parent = nullptr;
};

// Must be called before the box is opened, and seen must live until the box has been answered,
// because the handler writes through the pointer later.
void answerMessageBox(SeenBox* seen)
{
    whenModalShown<QMessageBox>([seen](QMessageBox* box) {
        seen->shown = true;
        seen->icon = box->icon();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        seen->hasDefault = box->defaultButton() != nullptr;
        seen->parent = box->parentWidget();
        // Comes last: the click ends the modal box and lets the blocked caller go on, so
        // everything has to be copied before it.
        box->button(QMessageBox::Ok)->click();
    });
}
} // namespace

class TestUserPrompts : public QObject
{
    Q_OBJECT

private slots:
    void init() { apptest::removeSettingsFile(); }

    void criticalBox()
    {
        QWidget parent;
        SeenBox seen;
        // Arranged before the prompt is shown, since showCritical() does not return until someone
        // answers the box.
        answerMessageBox(&seen);
        WidgetUserPrompts prompts;
        prompts.showCritical(&parent, QStringLiteral("Vantor"),
                             QStringLiteral("app.ini not found.\nPlease check path"));
        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.title, QStringLiteral("Vantor"));
        QCOMPARE(seen.text, QStringLiteral("app.ini not found.\nPlease check path"));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!seen.hasDefault);
        QCOMPARE(seen.parent, &parent);
    }

    void fileDialog()
    {
        QTemporaryDir dir;
        {
            QFile file(dir.filePath("app.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QWidget parent;
        QString title;
        QStringList filters;
        QString directory;
        // Starts with a mode other than the expected one, so ExistingFile can only have come from
        // the dialog.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        // Capturing locals by reference works here because the handler runs inside
        // chooseExistingFile(), while this function is still active.
        whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            directory = dialog->directory().absolutePath();
            mode = dialog->fileMode();
            // Rejecting stands for the user's cancel and makes the blocked call return.
            dialog->reject();
        });
        WidgetUserPrompts prompts;
        const QUrl chosen = prompts.chooseExistingFile(&parent, QStringLiteral("Pick"),
                                                       QUrl::fromLocalFile(dir.path()),
                                                       QStringLiteral("iRacing (app.ini)"));
        QCOMPARE(title, QStringLiteral("Pick"));
        QCOMPARE(filters, QStringList{"iRacing (app.ini)"});
        // Both sides go through absolutePath(), so differences in how the path is written do not
        // matter.
        QCOMPARE(directory, QDir(dir.path()).absolutePath());
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(chosen, QUrl()); // cancelled
    }

    void defaultWindowUsesTheRealBox()
    {
        // No settings, so no app.ini: the real critical box comes up in the
        // constructor, before the window is shown.
        SeenBox seen;
        // Has to precede the window: its constructor blocks in the box, and no line after it would
        // run to answer.
        answerMessageBox(&seen);
        Vantor window;
        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.title, QStringLiteral("Vantor"));
        QCOMPARE(seen.text,
                 QStringLiteral("app.ini not found.\nPlease check path to iRacing Documents"));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!seen.hasDefault);
        // The parent recorded during construction is the address of the finished window, so the
        // box belonged to it from the start.
        QCOMPARE(seen.parent, &window);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("labelVersion"))->text(),
                 QStringLiteral("v1.01"));
    }
};

VANTOR_TEST_MAIN(TestUserPrompts)
#include "tst_userprompts.moc"
