#pragma once

// What the request core answers, before any transport renders it: the TCP
// connection writes the protocol's reply texts, the WebSocket JSON messages.

#include <QByteArray>
#include <QStringList>

#include <string>

struct Reply
{
    enum class Kind
    {
        Silent,  // the request gets no reply
        Answer,  // done; the body says what came of it
        Refused, // input from this peer is not allowed
        Error,   // not done; reason says why (one line)
    };
    // An answer's body.
    enum class Form
    {
        Text,  // one plain line ("vantor", "KEY OK", a connection id)
        Json,  // a JSON object or array
        Texts, // a list of texts (the auto-chat texts)
    };

    Kind kind = Kind::Silent;
    Form form = Form::Text;
    QByteArray body; // Text and Json, UTF-8
    QStringList texts;
    std::string reason;

    static Reply silent() { return {}; }
    static Reply text(QByteArray line) { return answer(Form::Text, std::move(line)); }
    static Reply json(QByteArray json) { return answer(Form::Json, std::move(json)); }
    static Reply list(QStringList texts)
    {
        Reply reply = answer(Form::Texts, {});
        reply.texts = std::move(texts);
        return reply;
    }
    static Reply refused()
    {
        Reply reply;
        reply.kind = Kind::Refused;
        return reply;
    }
    static Reply error(std::string reason)
    {
        Reply reply;
        reply.kind = Kind::Error;
        reply.reason = std::move(reason);
        return reply;
    }

private:
    static Reply answer(Form form, QByteArray body)
    {
        Reply reply;
        reply.kind = Kind::Answer;
        reply.form = form;
        reply.body = std::move(body);
        return reply;
    }
};
