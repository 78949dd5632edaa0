/*
 * Turns the stored input setting into a policy and checks peers against it, keeping the last parse
 * under a mutex.
 */
#include "server/InputGate.h"

#include "app/AppSettings.h"

InputGate::InputGate(AppSettings& settings) : settings(settings) {}

InputPolicy InputGate::policy(const Report& report)
{
    const QString stored = settings.inputFrom();
    const std::lock_guard<std::mutex> lock(mutex);
    // Without parsed, an empty setting would match the initial empty text on the first call and
    // skip parsing.
    if (parsed && stored == text)
        return policyNow;
    parsed = true;
    text = stored;
    policyNow = InputPolicy::fromText(stored);
    if (!policyNow.problem().isEmpty() && report)
        report(QStringLiteral("(Server) - Input setting \"%1\" is not valid (%2): input is "
                              "taken from this PC only")
                   .arg(stored, policyNow.problem()),
               0);
    return policyNow;
}

bool InputGate::allows(const QHostAddress& peer, const Report& report)
{
    return policy(report).allows(peer);
}
