/*
 * Reads a test fixture whole into a byte vector, finding it by name through the shared test
 * support code.
 */
#include "tests/support/Fixtures.h"
#include "tests/simlink/support/LiveSimulator.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace simtest {

std::string fixturePath(const std::string& name)
{
    return testsupport::fixturePath(name);
}

std::vector<std::uint8_t> readFixture(const std::string& name)
{
    const std::string path = fixturePath(name);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + path);
    // Stream-buffer iterators skip no whitespace, so binary bytes arrive unchanged.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace simtest
