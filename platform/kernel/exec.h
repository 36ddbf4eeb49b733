// Starting programs as WinExec does, and the command line a program is given.
//
// WinExec splits the command line as the C run-time splits a Windows command line (blanks and
// tabs separate; "..." groups, "" inside quotes is one quote; 2n backslashes before a quote are n
// and the quote counts, 2n+1 are n and a literal quote), maps the program's name to the native
// program (separators become '/', a drive letter goes; the name as it stands, else without its
// .EXE ending and in lower case), and starts it with posix_spawn, never through a shell. The
// child gets the show command in $OMBREL_SHOW. It answers a value above 32 on success; else 2
// (no such file), 3 (no such path), 5 (not allowed), 8 (no memory) or 11 (not a program).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

using UINT = std::uint16_t;

UINT WinExec(const char* commandLine, UINT show);

// The pieces of a Windows command line, as the C run-time makes them.
std::vector<std::string> splitCommandLine(const std::string& line);
// The command line whose pieces are args (a main() hands its argv[1..] to WinMain this way):
// each argument as it stands when it needs no quotes, else quoted with its quotes and the
// backslashes before them escaped. splitCommandLine gives args back.
std::string joinCommandLine(const std::vector<std::string>& args);
// The show command a program was started with ($OMBREL_SHOW), else SW_SHOWNORMAL (1).
int startShowCommand();

namespace test {
struct ExecRecord {
    std::string commandLine;
    UINT show = 0;
};
// With recording on, WinExec starts nothing: it records the call and answers answer.
void recordWinExec(bool on, UINT answer = 33);
const std::vector<ExecRecord>& execLog();
}  // namespace test

}  // namespace plat
