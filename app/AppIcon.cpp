#include "app/AppIcon.h"

#include <QString>

// The resources live in a static library; make sure they are registered.
static void registerIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(vantor);
        return true;
    }();
    Q_UNUSED(registered)
}

QIcon vantorIcon()
{
    registerIconResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantor-%1.png").arg(size), QSize(size, size));
    return icon;
}
