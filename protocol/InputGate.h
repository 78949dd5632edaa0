#pragma once

#include "protocol/InputPolicy.h"

#include <QString>

#include <functional>
#include <mutex>

// The input setting as the connection threads apply it: read (through the
// callable, from the settings store) at every input request, so that a change applies to the next
// request, and parsed again only when its text changed. A text that does not parse is reported once
// (through the report given with the call that first sees it). Safe to use from any thread.
class InputGate
{
public:
    using Report = std::function<void(const QString& line, int level)>;

    // Called from any thread; returns the setting's text as stored now.
    using Setting = std::function<QString()>;
    explicit InputGate(Setting setting);

    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    InputPolicy policy(const Report& report);
    bool allows(const QHostAddress& peer, const Report& report);

private:
    const Setting setting;
    std::mutex mutex;
    bool parsed = false;
    QString text; // the setting's text that policyNow was made from
    InputPolicy policyNow;
};
