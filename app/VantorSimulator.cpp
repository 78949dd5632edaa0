// The main window's side of the simulator: the once-a-second monitor, the
// telemetry sampler (both show the feed's newest record), and the clients'
// chat-macro, key-press and simulator command requests.

#include "app/Vantor.h"

#include "app/AppLog.h"
#include "app/ProgramServices.h"
#include "app/SessionLabels.h"
#include "feed/TelemetryFeed.h"
#include "platform/Desktop.h"
#include "siminput/SimulatorInput.h"
#include "telemetry/SdkNames.h"

namespace {
constexpr int SamplerIntervalMs = 100;
} // namespace

void Vantor::OnTimer()
{
    platform::Desktop& desktop = *services.desktop;

    const platform::WindowId simulatorWindow =
        desktop.findTopLevelWindow(telemetry::SimulatorWindowTitle);
    if (simulatorWindow == 0) {
        if (iracingConnected)
            qCDebug(vantorSimlink) << "Simulator window gone";
        ui.statusBar->setIracingStatus(QStringLiteral("iRacing not found"));
        iracingConnected = false;
        iracingForeground = false; // no key may go out with the simulator gone
        return;
    }
    ui.statusBar->setIracingStatus(QStringLiteral("iRacing founded"));

    // The feed opens the link and keeps trying while it cannot.
    const std::shared_ptr<const FeedRecord> record = program.feed().latest();
    if (!record->linkOpen) {
        ui.statusBar->setIracingStatus(QStringLiteral("iRacing not startet"));
        iracingConnected = false;
        iracingForeground = false;
        return;
    }

    // The values taken below reach the labels on the next tick.
    showSession();
    if (record->version != monitoredVersion) {
        monitoredVersion = record->version;
        takeSessionInfo(*record);
    }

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

void Vantor::takeSessionInfo(const FeedRecord& record)
{
    snapshot.DriverInfo = record.snapshot.DriverInfo;
    snapshot.SessionInfo = record.snapshot.SessionInfo;
    snapshot.WeekendInfo = record.snapshot.WeekendInfo;
}

void Vantor::OnTimerIracingVariable()
{
    const std::shared_ptr<const FeedRecord> record = program.feed().latest();
    if (!record->live || record->version == sampledVersion)
        return; // no new sample
    sampledVersion = record->version;
    // The 24 telemetry values; the session values are the monitor's.
    SimSnapshot next = record->snapshot;
    next.DriverInfo = snapshot.DriverInfo;
    next.SessionInfo = snapshot.SessionInfo;
    next.WeekendInfo = snapshot.WeekendInfo;
    snapshot = next;
}

void Vantor::OnButtonChatClicked(int id)
{
    program.simulatorInput().runChatMacro(id, iracingConnected);
}

void Vantor::OnSimulatorCommand(int kind, int arg1, int arg2)
{
    program.simulatorInput().sendCommand(kind, arg1, arg2, iracingConnected);
}

void Vantor::OnKeyboardKey(int key)
{
    program.simulatorInput().pressKey(key, iracingForeground);
}
