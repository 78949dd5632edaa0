/*
 * Reads and writes whole files by UTF-8 path, reporting failure as false plus a reason that starts
 * with the path. Writing goes to a side file that is renamed over the target only when complete,
 * so a failed write leaves the old target as it was.
 */
#include "tools/vantor-sim/FileAccess.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace vsim {

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    const fs::path p = fs::u8path(path);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) {
        error = path + ": no such file";
        return false;
    }
    // Tested separately because opening a folder as a stream can succeed on some platforms and
    // fail only at the read.
    if (fs::is_directory(st)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened for reading";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    const fs::path target = fs::u8path(path);
    fs::path temp = target;
    temp += ".vantor-sim-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = path + ": cannot be written";
            return false;
        }
        out.write(content.data(), std::streamsize(content.size()));
        // Closing flushes the buffered bytes, so a full disk may show only now; the stream has to
        // be tested after this call.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            error = path + ": write error";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        // A separate error code keeps the clean-up from overwriting ec, whose message goes into
        // the reason.
        std::error_code ignored;
        fs::remove(temp, ignored);
        error = path + ": cannot be replaced (" + ec.message() + ")";
        return false;
    }
    return true;
}

} // namespace vsim
