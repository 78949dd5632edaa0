#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The two questions the main window may put to the user, behind an interface
// so that the window does not depend on how they are asked.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // A modal critical message with a single Ok button; returns once dismissed.
    virtual void showCritical(QWidget* parent, const QString& title, const QString& text) = 0;

    // Lets the user pick one existing file; an empty URL when cancelled.
    virtual QUrl chooseExistingFile(QWidget* parent, const QString& caption, const QUrl& startAt,
                                    const QString& nameFilter) = 0;
};

// The real dialogs: QMessageBox and the platform's file dialog.
class WidgetUserPrompts final : public UserPrompts
{
public:
    void showCritical(QWidget* parent, const QString& title, const QString& text) override;
    QUrl chooseExistingFile(QWidget* parent, const QString& caption, const QUrl& startAt,
                            const QString& nameFilter) override;
};
