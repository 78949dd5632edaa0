#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

// Reads a whole file (path in UTF-8). False with a reason naming the file
// when it is missing, a folder, or cannot be read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes a file through a temporary file in the same folder and a rename, so
// that no reader ever sees half of it.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);

} // namespace vsim
