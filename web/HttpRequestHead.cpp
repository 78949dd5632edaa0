#include "web/HttpRequestHead.h"

namespace {
const QByteArray HeadEnd = QByteArrayLiteral("\r\n\r\n");

// Whether a comma-separated header value lists the token (without case).
bool listsToken(const QByteArray& value, const QByteArray& token)
{
    const QList<QByteArray> items = value.split(',');
    for (const QByteArray& item : items) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isTokenChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}
} // namespace

QByteArray HttpRequestHead::field(const QByteArray& name) const
{
    for (const auto& entry : fields) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

bool HttpRequestHead::asksWebSocketUpgrade() const
{
    return listsToken(field("Upgrade"), "websocket") && listsToken(field("Connection"), "upgrade");
}

QByteArray HttpRequestHead::path() const
{
    const int query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

int HttpRequestHead::headLength(const QByteArray& bytes)
{
    const int end = bytes.indexOf(HeadEnd);
    return end < 0 ? 0 : end + HeadEnd.size();
}

bool HttpRequestHead::parse(const QByteArray& head)
{
    *this = HttpRequestHead();
    if (!head.endsWith(HeadEnd))
        return false;
    QList<QByteArray> lines = head.left(head.size() - HeadEnd.size()).split('\n');
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r') && &line != &lines.last())
            return false; // a bare LF inside the head
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return false;
    }

    const QList<QByteArray> request = lines.takeFirst().split(' ');
    if (request.size() != 3 || !isToken(request.at(0)) || request.at(1).isEmpty() ||
        !request.at(2).startsWith("HTTP/1."))
        return false;
    method = request.at(0);
    target = request.at(1);
    version = request.at(2);

    for (const QByteArray& line : qAsConst(lines)) {
        const int colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon)))
            return false; // also folded continuation lines, which HTTP/1.1 retired
        fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
}
