#pragma once

#include "server/InputPolicy.h"

#include <QString>

#include <functional>
#include <mutex>

class AppSettings;

// The input setting as the connection threads apply it: read from the store
// at every input request, so that a change applies to the next request, and
// parsed again only when its text changed. A text that does not parse is
// reported once (through the report given with the call that first sees it).
// Safe to use from any thread.
class InputGate
{
public:
    using Report = std::function<void(const QString& line, int level)>;

    explicit InputGate(AppSettings& settings);

    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    InputPolicy policy(const Report& report);
    bool allows(const QHostAddress& peer, const Report& report);

private:
    AppSettings& settings;
    std::mutex mutex;
    bool parsed = false;
    QString text; // the setting's text that policyNow was made from
    InputPolicy policyNow;
};
