#pragma once

#include <QByteArray>

#include <optional>

// The dashboard page's own files, compiled into the program as resources
// (web/page/page.qrc). Nothing else is ever served: no file system, no
// listing of folders.
struct PageFile
{
    QByteArray contentType;
    QByteArray body;
};

// The file a request path names: "/" is the page itself, "/NAME" one of its
// files. Anything else (folders, "..", escapes, unknown names) is nothing.
std::optional<PageFile> pageFile(const QByteArray& path);
