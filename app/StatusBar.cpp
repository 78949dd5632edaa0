/*
 * Fills the bar with three labels once, in the constructor; later calls only replace their texts,
 * and the client label starts from the same wording function that serves later counts.
 */
#include "app/StatusBar.h"

#include <QLabel>

namespace {
// The bar becomes the label's parent and deletes it; a stretch of 1 shares spare width, 0 takes
// none.
QLabel* addStatusLabel(StatusBar* bar, const QString& text, int stretch)
{
    auto* label = new QLabel(text, bar);
    label->setContentsMargins(10, 2, 10, 2);
    bar->addWidget(label, stretch);
    return label;
}
} // namespace

// The labels are added in the members' declaration order, which sets their order from left to
// right.
StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      labelIracing(addStatusLabel(this, QStringLiteral("iRacing not connected"), 1)),
      labelClient(addStatusLabel(this, clientStatusText(0), 1)),
      labelVersion(addStatusLabel(this, QString(), 0))
{
    labelIracing->setObjectName(QStringLiteral("labelIracing"));
    labelClient->setObjectName(QStringLiteral("labelClient"));
    labelVersion->setObjectName(QStringLiteral("labelVersion"));
}

StatusBar::~StatusBar() = default;

void StatusBar::setIracingStatus(const QString& text)
{
    labelIracing->setText(text);
}

void StatusBar::setClientStatus(const QString& text)
{
    labelClient->setText(text);
}

void StatusBar::setVersion(const QString& text)
{
    labelVersion->setText(text);
}

QString clientStatusText(int connectedClients)
{
    if (connectedClients <= 0)
        return QStringLiteral("client not connected");
    if (connectedClients == 1)
        return QStringLiteral("1 client connected");
    return QStringLiteral("%1 clients connected").arg(connectedClients);
}
