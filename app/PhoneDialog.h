#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

// Shows the dashboard's address as a QR code, for a phone's camera, and in
// large type for typing it in.
class PhoneDialog : public QDialog
{
    Q_OBJECT

public:
    PhoneDialog(const QString& url, QWidget* parent);
};

// The text as a QR code: black modules of the given size in pixels on white,
// with the quiet zone of four modules around them.
QImage qrCodeImage(const QString& text, int moduleSize);
