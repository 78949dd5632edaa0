#pragma once

// The names under which the simulator publishes its telemetry interface and
// takes commands, in one place for the link, the stand-in simulator and the
// bench. The Windows calls take the wide forms, kept beside the narrow ones
// and checked against them.

namespace telemetry {

// The memory file in the runtime folder (Linux) and the named mapping (Windows).
constexpr const char* MemoryFileName = "IRSDKMemMapFileName";
constexpr const char* MemoryMappingName = "Local\\IRSDKMemMapFileName";
constexpr const wchar_t* MemoryMappingNameWide = L"Local\\IRSDKMemMapFileName";
// The event set when a new sample is in (Windows), and the wake-up file that
// stands in for it in the runtime folder (Linux).
constexpr const char* DataReadyEventName = "Local\\IRSDKDataValidEvent";
constexpr const wchar_t* DataReadyEventNameWide = L"Local\\IRSDKDataValidEvent";
constexpr const char* DataReadyFileName = "IRSDKDataValidEvent";
// The registered window message that carries a command to the simulator.
constexpr const char* BroadcastMessageName = "IRSDK_BROADCASTMSG";
constexpr const wchar_t* BroadcastMessageNameWide = L"IRSDK_BROADCASTMSG";
// The title of the simulator's window.
constexpr const char* SimulatorWindowTitle = "iRacing.com Simulator";

// The kinds of command the broadcast message carries.
enum class BroadcastKind : int
{
    CameraSwitchPosition = 0,
    CameraSwitchNumber = 1,
    CameraState = 2,
    ReplayPlaySpeed = 3,
    ReplayPlayPosition = 4,
    ReplaySearch = 5,
    ReplayState = 6,
    ReloadTextures = 7,
    ChatCommand = 8,
    PitCommand = 9,
    TelemetryCommand = 10,
    ForceFeedbackCommand = 11,
    ReplaySearchSessionTime = 12,
    VideoCapture = 13,
};
constexpr int LastBroadcastKind = 13;
// Each kind's name, for help texts.
extern const char* const BroadcastKindNames[LastBroadcastKind + 1];

constexpr bool sameText(const char* narrow, const wchar_t* wide)
{
    for (; *narrow != '\0' || *wide != L'\0'; ++narrow, ++wide)
        if (static_cast<wchar_t>(*narrow) != *wide)
            return false;
    return true;
}
static_assert(sameText(MemoryMappingName, MemoryMappingNameWide), "one name, two forms");
static_assert(sameText(DataReadyEventName, DataReadyEventNameWide), "one name, two forms");
static_assert(sameText(BroadcastMessageName, BroadcastMessageNameWide), "one name, two forms");

} // namespace telemetry
