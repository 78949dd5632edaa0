// The main window's side of the simulator: the once-a-second monitor, the
// telemetry sampler, and the clients' chat-macro, key-press and simulator
// command requests.

#include "app/Vantor.h"

#include "app/AppLog.h"
#include "platform/Desktop.h"
#include "app/SessionInfoText.h"
#include "app/SessionLabels.h"
#include "simlink/SimulatorText.h"
#include "siminput/SimulatorInput.h"
#include "simlink/SimulatorLink.h"
#include "app/TelemetrySample.h"
#include "server/VantorServer.h"

#include <QByteArray>

namespace {
constexpr int SampleWaitMs = 16;
constexpr int SamplerIntervalMs = 100;
constexpr int SessionValueSize = 2048;

// One value of the session-info text; false leaves text alone.
bool readSessionValue(SimulatorLink& link, const QString& path, QString* text)
{
    char buffer[SessionValueSize + 1] = {};
    if (link.sessionValue(path.toUtf8().constData(), buffer, SessionValueSize) != 1)
        return false;
    *text = decodeSimulatorText(QByteArray(buffer, int(qstrnlen(buffer, SessionValueSize))));
    return true;
}
} // namespace

void Vantor::OnTimer()
{
    SimulatorLink& link = *services.simulatorLink;
    platform::Desktop& desktop = *services.desktop;

    const platform::WindowId simulatorWindow =
        desktop.findTopLevelWindow(SimulatorInput::simulatorWindowTitle);
    if (simulatorWindow == 0) {
        if (iracingConnected)
            qCDebug(vantorSimlink) << "Simulator window gone";
        ui.statusBar->setIracingStatus(QStringLiteral("iRacing not found"));
        iracingConnected = false;
        iracingForeground = false; // no key may go out with the simulator gone
        return;
    }
    ui.statusBar->setIracingStatus(QStringLiteral("iRacing founded"));

    if (!iracingConnected && !link.open()) {
        ui.statusBar->setIracingStatus(QStringLiteral("iRacing not startet"));
        iracingConnected = false;
        iracingForeground = false;
        return;
    }

    // The values read below reach the labels on the next tick.
    showSession();
    if (link.waitForSample(SampleWaitMs))
        readSessionInfo();

    iracingForeground = desktop.foregroundWindow() == simulatorWindow;
    if (!iracingConnected)
        qCDebug(vantorSimlink) << "Simulator link open";
    iracingConnected = true;

    if (!timerIracingVariable.isActive()) {
        timerIracingVariable.start(SamplerIntervalMs);
        desktop.beginHighTimerResolution();
    }
}

void Vantor::showSession()
{
    ui.label_sessionTime->setText(
        sessionTimeLabelText(snapshot.SessionTime, snapshot.SessionInfo.SessionTime));
    ui.label_sessionType->setText(snapshot.SessionInfo.SessionType);
    ui.label_trackname->setText(snapshot.WeekendInfo.TrackName);
    ui.label_laps->setText(lapsLabelText(snapshot.RaceLaps, snapshot.SessionInfo.SessionLaps));
}

void Vantor::readSessionInfo()
{
    SimulatorLink& link = *services.simulatorLink;
    QString text;

    if (readSessionValue(link, QStringLiteral("WeekendInfo:TrackName:"), &text))
        snapshot.WeekendInfo.TrackName = text;

    if (snapshot.SessionNum == -1)
        return; // no session yet to pick the entry by

    const QString entry =
        QStringLiteral("SessionInfo:Sessions:SessionNum:{%1}").arg(snapshot.SessionNum);
    bool entryRead = false;
    if (readSessionValue(link, entry + QLatin1String("SessionType:"), &text)) {
        snapshot.SessionInfo.SessionType = text;
        entryRead = true;
    }
    if (readSessionValue(link, entry + QLatin1String("SessionLaps:"), &text)) {
        snapshot.SessionInfo.SessionLaps = sessionLapsFromText(text);
        entryRead = true;
    }
    if (readSessionValue(link, entry + QLatin1String("SessionTime:"), &text)) {
        snapshot.SessionInfo.SessionTime = sessionTimeFromText(text);
        entryRead = true;
    }
    // Says which entry the three values above came from.
    if (entryRead)
        snapshot.SessionInfo.SessionNum = snapshot.SessionNum;

    if (readSessionValue(link, QStringLiteral("DriverInfo:DriverCarFuelKgPerLtr:"), &text))
        snapshot.DriverInfo.DriverCarFuelKgPerLtr = text.toFloat();
    if (readSessionValue(link, QStringLiteral("DriverInfo:DriverCarFuelMaxLtr:"), &text))
        snapshot.DriverInfo.DriverCarFuelMaxLtr = text.toFloat();
    if (readSessionValue(link, QStringLiteral("DriverInfo:DriverCarMaxFuelPct:"), &text))
        snapshot.DriverInfo.DriverCarMaxFuelPct = text.toFloat();
}

void Vantor::OnTimerIracingVariable()
{
    SimulatorLink& link = *services.simulatorLink;
    if (!link.waitForSample(SampleWaitMs))
        return;
    readTelemetry(link, snapshot);
    if (server && server->clientConnected())
        server->updateSnapshot(snapshot);
}

void Vantor::OnButtonChatClicked(int id)
{
    simulatorInput->runChatMacro(id, iracingConnected);
}

void Vantor::OnSimulatorCommand(int kind, int arg1, int arg2)
{
    simulatorInput->sendCommand(kind, arg1, arg2, iracingConnected);
}

void Vantor::OnKeyboardKey(int key)
{
    simulatorInput->pressKey(key, iracingForeground);
}
