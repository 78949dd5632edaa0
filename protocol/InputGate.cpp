/*
 * Keeps the last parsed policy beside the text it came from, so a request with an unchanged
 * setting costs one read and one comparison.
 */
#include "protocol/InputGate.h"

InputGate::InputGate(Setting setting) : setting(std::move(setting)) {}

InputPolicy InputGate::policy(const Report& report)
{
    const QString stored = setting();
    const std::lock_guard<std::mutex> lock(mutex);
    if (parsed && stored == text)
        return policyNow;
    parsed = true;
    text = stored;
    policyNow = InputPolicy::fromText(stored);
    // The report runs with the mutex held, so it must not call back into this gate: the mutex is
    // not recursive.
    if (!policyNow.problem().isEmpty() && report)
        report(QStringLiteral("(Server) - Input setting \"%1\" is not valid (%2): input is "
                              "taken from this PC only")
                   .arg(stored, policyNow.problem()),
               0);
    if (report) {
        for (const QString& entry : policyNow.neverMatching())
            report(QStringLiteral("(Server) - Input setting entry %1").arg(entry), 0);
    }
    return policyNow;
}

bool InputGate::allows(const QHostAddress& peer, const Report& report)
{
    return policy(report).allows(peer);
}
