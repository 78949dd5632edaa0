// vantor-soak: bounded soak of Vantor's server on loopback (see ../README.md).

#include "bench/soak/HostilePhase.h"
#include "bench/soak/InProcessPhase.h"
#include "bench/soak/ProcessPhase.h"
#include "bench/ProcessProbe.h"
#include "bench/soak/QtMessages.h"
#include "bench/soak/SoakSettings.h"
#include "bench/soak/SoakTarget.h"
#include "bench/SocketUtil.h"
#include "bench/VantorProfile.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

// Runs the chosen phases one after another. Returns 0 when every phase that ran passed, 1 when one
// failed and 2 when the profile could not be set up; arguments that end the run early return the
// code the parser set.
int main(int argc, char** argv)
{
    SoakSettings settings;
    int exitCode = 0;
    if (!parseSoakSettings(argc, argv, settings, exitCode))
        return exitCode;
    // Without this, writing to a socket whose peer has closed would end the whole process; now the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    sockutil::raiseOpenFileLimit();
    installSoakMessageHandler();
    QCoreApplication app(argc, argv);

    const bool processPhase = settings.againstProcess && !settings.vantorProgram.empty();
    const bool bothPhases = settings.inProcess && processPhase;
    std::printf("vantor-soak: %d cores (nproc), %.0f s, %d clients, seed %u\n", availableCores(),
                settings.seconds, settings.clients, settings.seed);
    if (settings.againstProcess && !processPhase)
        std::printf("phase 2 skipped: no --vantor given\n");
    // Puts the header out before the phases start, even when stdout is a buffered pipe or file.
    std::fflush(stdout);

    bool passed = true;
    if (settings.inProcess) {
        // The in-process server reads its documents folder from a settings
        // file of its own, like the program's.
        VantorProfile profile;
        std::string error;
        // The first step that fails ends the chain and the program, so the later phases are not
        // run either.
        if (!profile.create("vantor-soak", &error) ||
            !profile.prepareDocuments(settings.simProgram, &error) ||
            !profile.writeSettings(0, &error)) {
            std::fprintf(stderr, "vantor-soak: %s\n", error.c_str());
            return 2;
        }
        auto target = makeInProcessTarget(profile.settingsFile());
        // With both phases each gets half the time: 600 s become 300 s here and 300 s below.
        passed = runInProcessPhase(*target, bothPhases ? settings.seconds / 2 : settings.seconds,
                                   settings) &&
                 passed;
    }
    if (processPhase)
        passed = runProcessPhase(bothPhases ? settings.seconds / 2 : settings.seconds, settings) &&
                 passed;
    // The phase call stands left of &&, so it runs even after an earlier phase failed.
    if (settings.hostile && !settings.vantorProgram.empty())
        passed = runHostilePhase(settings) && passed;

    if (qtWarningCount() > 0)
        std::printf("\nQt warnings in this process: %d (the first ones are on stderr)\n",
                    qtWarningCount());
    std::printf("\nvantor-soak: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
