// netsh-standin: takes netsh's place in the installer tests. It appends the
// arguments it was started with, as netsh would read them from its command
// line, as one line to netsh.log beside itself, and answers "Ok.".

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line without the program's own name (quoted or not).
const wchar_t* argumentsOf(const wchar_t* line)
{
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

std::wstring logPath()
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"netsh.log";
}

} // namespace

int main()
{
    FILE* log = _wfopen(logPath().c_str(), L"ab");
    if (!log)
        return 1;
    std::fprintf(log, "%ls\n", argumentsOf(GetCommandLineW()));
    std::fclose(log);
    std::puts("Ok.");
    return 0;
}
