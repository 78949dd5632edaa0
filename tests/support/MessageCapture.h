#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace testsupport {

// Collects what reaches Qt's message handler while it lives, from any thread,
// with each message's category. By default it also switches the program's
// trace categories on (they are off unless QT_LOGGING_RULES says otherwise),
// so that a test can check a trace's text; KeepRules leaves the rules as the
// environment set them.
class MessageCapture
{
public:
    enum Rules
    {
        EnableVantorTraces,
        KeepRules
    };

    explicit MessageCapture(Rules rules = EnableVantorTraces)
        : rulesChanged(rules == EnableVantorTraces)
    {
        {
            std::lock_guard<std::mutex> lock(store().mutex);
            store().messages.clear();
            store().categories.clear();
        }
        previous = qInstallMessageHandler(&MessageCapture::handle);
        if (rulesChanged)
            QLoggingCategory::setFilterRules(QStringLiteral("vantor.*.debug=true"));
    }
    ~MessageCapture()
    {
        if (rulesChanged)
            QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
    }

    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        return store().messages;
    }
    QStringList containing(const QString& part) const { return all().filter(part); }
    // The messages of one category, such as "vantor.server".
    QStringList inCategory(const QString& category) const
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        QStringList found;
        for (int i = 0; i < store().messages.size(); ++i)
            if (store().categories.at(i) == category)
                found << store().messages.at(i);
        return found;
    }

private:
    struct Store
    {
        std::mutex mutex;
        QStringList messages;
        QStringList categories;
    };
    static Store& store()
    {
        static Store s;
        return s;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().messages.append(message);
        store().categories.append(QString::fromLatin1(context.category ? context.category : ""));
    }

    QtMessageHandler previous = nullptr;
    bool rulesChanged;
};

} // namespace testsupport
