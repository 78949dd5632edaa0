#include "bench/soak/SoakTarget.h"

// Without Vantor's server library in the build, the in-process phase
// exercises the soak itself against the baseline.
std::unique_ptr<SoakTarget> makeInProcessTarget(const std::string& /*settingsFile*/)
{
    return makeBaselineTarget();
}
