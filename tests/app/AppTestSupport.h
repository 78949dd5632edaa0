#pragma once

// Stand-ins for the main window's services, and small helpers shared by the
// tests of app/.

#include "tests/support/FakeDesktop.h"
#include "app/AppSettings.h"
#include "platform/Desktop.h"
#include "app/NetworkInterfaceSource.h"
#include "app/UserPrompts.h"
#include "app/VantorServices.h"
#include "tests/support/MessageCapture.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace apptest {

// Answers the dialogs without showing them and remembers what was asked.
class FakePrompts final : public UserPrompts
{
public:
    struct Critical
    {
        QPointer<QWidget> parent;
        QString title;
        QString text;
    };
    struct FileRequest
    {
        QPointer<QWidget> parent;
        QString caption;
        QUrl startAt;
        QString nameFilter;
    };

    QList<Critical> criticals;
    QList<FileRequest> fileRequests;
    QUrl fileAnswer; // empty: the user cancels
    // Runs while the message "is shown", to look at the window at that moment.
    std::function<void(QWidget*)> whileCriticalShown;

    void showCritical(QWidget* parent, const QString& title, const QString& text) override
    {
        criticals.append({parent, title, text});
        if (whileCriticalShown)
            whileCriticalShown(parent);
    }

    QUrl chooseExistingFile(QWidget* parent, const QString& caption, const QUrl& startAt,
                            const QString& nameFilter) override
    {
        fileRequests.append({parent, caption, startAt, nameFilter});
        return fileAnswer;
    }
};

class FakeNetworkInterfaces final : public NetworkInterfaceSource
{
public:
    QList<NetworkInterfaceInfo> list;
    QList<NetworkInterfaceInfo> interfaces() const override { return list; }
};

// All fakes at once, ready to hand to the window.
struct FakeServices
{
    FakePrompts prompts;
    FakeNetworkInterfaces network;
    FakeDesktop desktop;

    VantorServices services()
    {
        VantorServices s;
        s.desktop = &desktop;
        s.prompts = &prompts;
        s.networkInterfaces = &network;
        return s;
    }
};

inline NetworkInterfaceInfo usableInterface(const QString& name, const QStringList& addresses)
{
    NetworkInterfaceInfo info;
    info.humanName = name;
    info.running = true;
    info.valid = true;
    for (const QString& address : addresses)
        info.addresses.append(QHostAddress(address));
    return info;
}

// Starts the test with no settings file, as on a first run.
inline void removeSettingsFile()
{
    QFile::remove(AppSettings::defaultFilePath());
}

// Writes to the settings file the window will read, through the store itself.
inline void editSettings(const std::function<void(AppSettings&)>& edit)
{
    QObject owner;
    AppSettings store(&owner);
    edit(store);
    store.sync();
}

using testsupport::MessageCapture;

} // namespace apptest
