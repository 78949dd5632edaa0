#pragma once

#include <QByteArray>

// A complete HTTP/1.1 response that closes the connection after it.
// Statuses other than 200 carry a one-line plain text body.
QByteArray httpReply(int status, const QByteArray& contentType, const QByteArray& body);
QByteArray httpErrorReply(int status);
