/*
 * Builds the text of a demo app.ini and controls.cfg and writes both into a folder. Both texts
 * begin with the same marker line, which a later run looks for to tell its own files from a
 * user's. prepareDocuments makes the folder, checks both targets and only then writes, so one
 * foreign file stops the whole job before anything is replaced.
 */
#include "tools/vantor-sim/DemoDocuments.h"

#include "tools/vantor-sim/FileAccess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vsim {

namespace {

// The first line of every file written here; a file that starts with it
// may be replaced by the next run.
const std::string Marker = "; Demo file written by vantor-sim --prepare-documents";

// Fills up to 40 characters before the tab: "demoFolder=1" has 12 and gets 28 spaces. A longer
// entry, such as the 44 characters of AutoChatStr8, is not cut and gets the tab alone.
std::string padded(const std::string& keyValue, const std::string& comment)
{
    std::string line = keyValue;
    if (line.size() < 40)
        line.append(40 - line.size(), ' ');
    return line + "\t; " + comment + "\n";
}

bool mayReplace(const fs::path& path, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return true;
    // Binary mode keeps a carriage return on every platform, and it is stripped below, so a file
    // saved with Windows line ends still matches. A file that cannot be opened gives an empty
    // line, which does not match, and so is kept.
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    if (first == Marker)
        return true;
    error = path.u8string() + " exists and was not written by vantor-sim; it is left as it is";
    return false;
}

} // namespace

const std::vector<std::string>& demoAutoChatTexts()
{
    // The position sets the number: the first text becomes AutoChatStr1. demoAppIni counts to 15
    // on its own, so the list must not become shorter than that.
    static const std::vector<std::string> texts = {
        "Pitting this lap$",
        "Leaving the pits$",
        "Coming through on your left$",
        "Coming through on your right$",
        "Sorry about that!$",
        "Thanks for the room$",
        "Car stopped ahead - slow down$",
        "Letting you by on the straight$",
        "Good race everyone$",
        "Hold your line please",
        "Last lap - good luck$",
        "Back on track behind you$",
        "Need a tow - see you next race$",
        "Brake test? Really?",
        "GG$",
    };
    return texts;
}

std::string demoAppIni()
{
    const std::vector<std::string>& texts = demoAutoChatTexts();
    std::vector<int> order;
    for (int n = 1; n <= 15; ++n)
        order.push_back(n);
    // The simulator lists its keys in text order: 1, 10, 11, ..., 15, 2, ...
    std::sort(order.begin(), order.end(),
              [](int a, int b) { return std::to_string(a) < std::to_string(b); });

    // The marker has to stay the very first line, or mayReplace would refuse this file on the next
    // run.
    std::string ini = Marker + "\n";
    ini += "; Settings of the stand-in simulator's demo documents folder.\n\n";
    ini += "[Autochat Messages]\n";
    for (int n : order) {
        const std::string comment =
            n == 1 ? "Chat macro text; a $ at the end sends it at once" : "Chat macro text";
        // Keys count from 1 and the list from 0: the second line written is AutoChatStr10, with
        // texts[9].
        ini += padded("AutoChatStr" + std::to_string(n) + "=" + texts[std::size_t(n - 1)], comment);
    }
    ini += "\n[Misc]\n";
    ini += padded("demoFolder=1", "Marks this folder as the stand-in's demo documents");
    return ini;
}

std::string demoControlsCfg()
{
    return Marker + "\n"
                    "; Key bindings of the demo driver, for reading only.\n"
                    "[Keyboard]\n"
                    "ChatMacro1=Ctrl+F1\n"
                    "ChatMacro2=Ctrl+F2\n"
                    "ChatMacro3=Ctrl+F3\n"
                    "BeginChat=T\n"
                    "PitSpeedLimiter=A\n"
                    "BlackBoxNext=F2\n"
                    "Ignition=I\n"
                    "Starter=S\n"
                    "[Wheel]\n"
                    "Steering=Axis0\n"
                    "Throttle=Axis1\n"
                    "Brake=Axis2\n";
}

bool prepareDocuments(const std::string& dir, std::string& error)
{
    const fs::path folder = fs::u8path(dir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This test decides, not the error code of the creation, so a folder that already exists is
    // fine, while a plain file of that name is refused.
    if (!fs::is_directory(folder, ec)) {
        error = dir + ": cannot be created as a folder";
        return false;
    }
    const fs::path appIni = folder / "app.ini";
    const fs::path controls = folder / "controls.cfg";
    // Both files are checked before the first write; otherwise a user's controls.cfg would be
    // noticed only after app.ini had been replaced.
    if (!mayReplace(appIni, error) || !mayReplace(controls, error))
        return false;
    // controls.cfg is written only once app.ini succeeded. If the second write fails, the new
    // app.ini stays.
    return writeFileAtomically(appIni.u8string(), demoAppIni(), error) &&
           writeFileAtomically(controls.u8string(), demoControlsCfg(), error);
}

} // namespace vsim
