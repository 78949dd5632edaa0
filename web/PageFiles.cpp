/*
 * Turns a request path into the bytes and content type of a file compiled into the program. The
 * name is checked before a resource path is built from it, and a failure at any step gives no
 * file, which HttpConnection answers with 404.
 */
#include "web/PageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {
const char* const ResourceFolder = ":/web/";
const char* const IndexName = "index.html";

// File names as the page uses them: letters, digits, "-", "_" and dots, not
// starting with a dot. This alone keeps every path inside the page's folder.
bool isPlainName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('.'))
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        // Slashes and percent signs end here: the path is never decoded, so "/a/b.css" and
        // "/%2e%2e" both name nothing.
        if (!plain)
            return false;
    }
    return true;
}

QByteArray contentTypeOf(const QByteArray& name)
{
    struct Type
    {
        const char* suffix;
        const char* type;
    };
    // Suffixes compare with case. A new kind of page file needs a row here: replies carry
    // "nosniff", so browsers do not guess a type from the content.
    static const Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const Type& type : types) {
        if (name.endsWith(type.suffix))
            return type.type;
    }
    return "application/octet-stream";
}
} // namespace

// The page lives in a static library: make sure its resources are registered.
static void registerPageResources()
{
    static const bool registered = [] {
        // The macro declares a function of the global namespace, so this one must stay outside any
        // namespace.
        Q_INIT_RESOURCE(dashboard);
        return true;
    }();
    Q_UNUSED(registered)
}

std::optional<PageFile> pageFile(const QByteArray& path)
{
    registerPageResources();
    if (!path.startsWith('/'))
        return std::nullopt;
    const QByteArray name = path == "/" ? QByteArray(IndexName) : path.mid(1);
    if (!isPlainName(name))
        return std::nullopt;

    const QString resource = QLatin1String(ResourceFolder) + QString::fromLatin1(name);
    // A folder among the resources can have a plain name too; it is refused here.
    if (!QFileInfo(resource).isFile())
        return std::nullopt;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return PageFile{contentTypeOf(name), file.readAll()};
}
