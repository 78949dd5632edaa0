#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Who may send input to the simulator (chat macros, keys, pit and broadcast
// commands), as the setting "main/inputfrom" says: "any", "local" (loopback
// and this machine's own addresses), "none", or a comma-separated list of
// IPv4/IPv6 addresses and CIDR ranges. A text that does not parse is taken as
// "local", so a broken setting never opens more than it meant to.
class InputPolicy
{
public:
    enum class Mode
    {
        Any,
        Local,
        None,
        List
    };

    static constexpr const char* anyText = "any";
    static constexpr const char* localText = "local";
    static constexpr const char* noneText = "none";

    InputPolicy() = default; // any
    static InputPolicy fromText(const QString& text);

    Mode mode() const { return mode_; }
    // Empty for a text that parsed; else why it did not (the policy is then local).
    QString problem() const { return problem_; }
    // List entries that parse but can never match a peer, each with why
    // (an IPv4 device is matched by its IPv4 address, never by the IPv6
    // form ::ffff:a.b.c.d).
    QStringList neverMatching() const { return neverMatching_; }

    // An IPv4 peer reached through an IPv6 socket counts as its IPv4 address.
    bool allows(const QHostAddress& peer) const;

    // The address as a log line shows it (IPv4-mapped ones as IPv4).
    static QHostAddress plain(const QHostAddress& address);

private:
    static bool isOwnAddress(const QHostAddress& address);

    Mode mode_ = Mode::Any;
    QList<QPair<QHostAddress, int>> ranges_; // address and prefix length
    QString problem_;
    QStringList neverMatching_;
};
