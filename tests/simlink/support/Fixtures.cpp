#include "tests/simlink/support/LiveSimulator.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace simtest {

std::string fixturePath(const std::string& name)
{
    const char* dir = std::getenv("VANTOR_FIXTURES");
#ifdef VANTOR_FIXTURES_DIR
    if (dir == nullptr || *dir == '\0')
        dir = VANTOR_FIXTURES_DIR;
#endif
    if (dir == nullptr || *dir == '\0')
        throw std::runtime_error("VANTOR_FIXTURES is not set");
    return std::string(dir) + "/" + name;
}

std::vector<std::uint8_t> readFixture(const std::string& name)
{
    const std::string path = fixturePath(name);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace simtest
