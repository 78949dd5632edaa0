/*
 * Finds where a request head ends in the received bytes, splits it into request line and fields,
 * and answers questions about them. headLength comes first, as parse takes exactly the bytes it
 * measured. The other methods read what parse stored, so they count only after it returned true.
 */
#include "web/HttpRequestHead.h"

namespace {

// Whether a comma-separated header value lists the token (without case).
bool listsToken(const QByteArray& value, const QByteArray& token)
{
    const QList<QByteArray> items = value.split(',');
    for (const QByteArray& item : items) {
        // "keep-alive, Upgrade" lists "upgrade": the blank after the comma is trimmed and case is
        // ignored.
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
    // Lines end with LF, a CR before it being optional (as HTTP lets a
    // server read them): the head ends with the first empty line.
    for (int at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        // "GET / HTTP/1.1" with CRLF twice: the first LF is at 15, CR and LF follow at 16 and 17,
        // so the length is 18.
        if (at + 1 < bytes.size() && bytes.at(at + 1) == '\n')
            return at + 2;
        if (at + 2 < bytes.size() && bytes.at(at + 1) == '\r' && bytes.at(at + 2) == '\n')
            return at + 3;
    }
    return 0;
}

bool HttpRequestHead::parse(const QByteArray& head)
{
    *this = HttpRequestHead();
    if (headLength(head) != head.size())
        return false;
    QList<QByteArray> lines = head.split('\n');
    lines.removeLast(); // after the last LF
    lines.removeLast(); // the empty line
    if (lines.isEmpty())
        return false;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // One CR before the LF was dropped above; another CR, or a NUL, refuses the whole head, so
        // no stored value contains either.
        if (line.contains('\r') || line.contains('\0'))
            return false;
    }

    const QList<QByteArray> request = lines.takeFirst().split(' ');
    // The split is at every single space, so a doubled space gives a fourth, empty part and the
    // request is refused.
    if (request.size() != 3 || !isToken(request.at(0)) || request.at(1).isEmpty() ||
        !request.at(2).startsWith("HTTP/1."))
        return false;
    // Stored before the fields are checked: a head refused further down leaves these set.
    method = request.at(0);
    target = request.at(1);
    version = request.at(2);

    for (const QByteArray& line : qAsConst(lines)) {
        const int colon = line.indexOf(':');
        // Zero is an empty name, -1 a line without a colon. A blank before the colon fails too, as
        // it is no token character.
        if (colon <= 0 || !isToken(line.left(colon)))
            return false; // also folded continuation lines, which HTTP/1.1 retired
        fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
}
