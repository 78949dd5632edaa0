// Runs a fuzz target's LLVMFuzzerTestOneInput over files, as libFuzzer does
// when it is handed files instead of a corpus to grow: every argument is a
// file or a folder of files. Fails when a property of the target breaks (the
// target aborts), and when no input was found at all.

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

void collect(const fs::path& path, std::vector<fs::path>& files)
{
    if (fs::is_directory(path)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    } else if (fs::is_regular_file(path)) {
        files.push_back(path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "no inputs found\n";
        return 1;
    }

    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::cerr << "cannot read " << file << '\n';
            return 1;
        }
        std::cout << file.filename().string() << " (" << bytes.size() << " bytes)\n";
        // libFuzzer hands over a copy of exactly the input's size; so do we,
        // so that reads past its end are out of bounds here too.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::cout << files.size() << " inputs passed\n";
    return 0;
}
