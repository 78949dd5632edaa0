/*
 * Draws a text as a QR code image and shows it in a dialog above the same text in large type. The
 * constructor builds everything once from the URL, so a changed address needs a new dialog.
 */
#include "app/PhoneDialog.h"

#include <qrcodegen.hpp>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
constexpr int QuietZoneModules = 4;
constexpr int ModulePixels = 8;
constexpr qreal AddressScale = 2.0; // of the dialog's own type
} // namespace

QImage qrCodeImage(const QString& text, int moduleSize)
{
    // The library throws when the text is too long for the largest code. MEDIUM is the least error
    // correction; the library raises it when the code stays the same size.
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    // The quiet zone counts on both sides: a code of 25 modules takes 25 + 2 * 4 = 33, which at 8
    // pixels each is 264 pixels square.
    const int modules = code.getSize() + 2 * QuietZoneModules;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    // A new QImage has undefined pixels; the fill also makes the quiet zone, as only dark modules
    // are painted later.
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (code.getModule(x, y))
                painter.fillRect((x + QuietZoneModules) * moduleSize,
                                 (y + QuietZoneModules) * moduleSize, moduleSize, moduleSize,
                                 Qt::black);
        }
    }
    return image;
}

PhoneDialog::PhoneDialog(const QString& url, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dashboard on a phone"));

    auto* hint = new QLabel(QStringLiteral("Point the phone's camera at the code, or open this "
                                           "address in its browser (same network):"),
                            this);
    hint->setWordWrap(true);

    auto* code = new QLabel(this);
    code->setObjectName(QStringLiteral("label_qrcode"));
    code->setPixmap(QPixmap::fromImage(qrCodeImage(url, ModulePixels)));
    code->setAlignment(Qt::AlignCenter);

    auto* address = new QLabel(url, this);
    address->setObjectName(QStringLiteral("label_address"));
    QFont large = address->font();
    large.setPointSizeF(large.pointSizeF() * AddressScale);
    large.setBold(true);
    address->setFont(large);
    address->setAlignment(Qt::AlignCenter);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(code);
    layout->addWidget(address);
    layout->addWidget(buttons);
}
