#pragma once

// Where the tests find the committed simulator files (recordings, app.ini):
// the folder VANTOR_FIXTURES names (ctest sets it), else the one the build
// was configured with (VANTOR_FIXTURES_DIR, given to every test target).

#include <cstdlib>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace testsupport {

inline std::string fixturesDir()
{
    const char* dir = std::getenv("VANTOR_FIXTURES");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(VANTOR_FIXTURES_FALLBACK);
}

inline std::string fixturePath(const std::string& name)
{
    return fixturesDir() + "/" + name;
}

#ifdef QT_CORE_LIB
inline QString fixturesFolder()
{
    return QString::fromLocal8Bit(fixturesDir().c_str());
}
#endif

} // namespace testsupport
