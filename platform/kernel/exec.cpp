/*
 * Starts native programs from Windows-style command lines. WinExec splits the line, turns the
 * first piece into a Linux path, adds the show command to a copy of the environment and spawns the
 * child; startShowCommand reads that value back inside a program started this way. The recording
 * switch, its log and the list of unreaped children share one static state, so a test can divert
 * WinExec before anything is parsed or spawned.
 */
#include "platform/kernel/exec.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/kernel/settings.h"

extern char** environ;

namespace plat {
namespace {

struct ExecState {
    bool recording = false;
    UINT answer = 33;
    std::vector<test::ExecRecord> log;
    std::vector<pid_t> children;
};
ExecState& execState() {
    static ExecState s;
    return s;
}

// Children that ended are reaped whenever another one starts.
void reap() {
    auto& c = execState().children;
    // With WNOHANG, waitpid answers 0 while the child still runs, so only those pids stay. An
    // ended child (its pid) and one that cannot be waited for (-1) both leave the list; without
    // this, ended children would stay zombies.
    std::erase_if(c, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool isFile(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The native program a Windows program name stands for.
std::string nativeProgram(const std::string& name) {
    // For /APPS/EDIT.EXE the candidates are that path, /APPS/EDIT and /APPS/edit; the directory
    // keeps its case. The last one is returned without a test, so a missing program surfaces as
    // the spawn's ENOENT, which errorCode turns into 2.
    const std::string path = toLinuxPath(name);
    if (isFile(path)) return path;
    const auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() > 4) {
        std::string tail = base.substr(base.size() - 4);
        for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (tail == ".exe") base.resize(base.size() - 4);
    }
    if (isFile(dir + base)) return dir + base;
    for (char& ch : base) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return dir + base;
}

UINT errorCode(int err) {
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES: return 5;
        case ENOMEM: return 8;
        default: return 11;  // ENOEXEC and anything else that is no program
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t count = 0;
                while (i < n && line[i] == '\\') ++count, ++i;
                // Three backslashes and a quote give one backslash and a literal quote. After an
                // even run the quote is left at i, so the next round treats it as opening or
                // closing. Backslashes before anything else are literal, which keeps paths intact.
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        // Pushed even when empty, so a bare "" yields an empty argument. A quote that is never
        // closed runs to the end of the line.
        out.push_back(arg);
    }
    return out;
}

std::string joinCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) out += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        std::size_t slashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            // Two backslashes before a quote become five, which splitCommandLine halves back to
            // two plus a literal quote. Backslashes before other characters are not doubled,
            // because the splitter takes those as they stand.
            if (c == '"') out.append(slashes * 2 + 1, '\\');
            else out.append(slashes, '\\');
            slashes = 0;
            out += c;
        }
        out.append(slashes * 2, '\\');  // before the closing quote
        out += '"';
    }
    return out;
}

int startShowCommand() {
    // An empty value is ruled out first, since strtol would read it as 0 with nothing left over.
    // "3x" and "11" both fall through to 1.
    if (auto v = getEnv("OMBREL_SHOW"); v && !v->empty()) {
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        if (end && !*end && n >= 0 && n <= 10) return static_cast<int>(n);
    }
    return 1;
}

UINT WinExec(const char* commandLine, UINT show) {
    auto& s = execState();
    if (!commandLine) return 2;
    if (s.recording) {
        s.log.push_back({commandLine, show});
        return s.answer;
    }
    reap();
    const std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty()) return 2;
    const std::string program = nativeProgram(args[0]);
    std::vector<char*> argv;
    // argv points into these strings, so owned must not change or go away before the spawn
    // returns; the same holds for env and envp.
    std::vector<std::string> owned = args;
    owned[0] = program;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment with the show command.
    std::vector<std::string> env;
    // An inherited OMBREL_SHOW is left out, so the child finds just the one value added below.
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind("OMBREL_SHOW=", 0) != 0) env.emplace_back(*e);
    env.push_back("OMBREL_SHOW=" + std::to_string(show));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) return errorCode(rc);
    s.children.push_back(pid);
    return 33;
}

namespace test {
void recordWinExec(bool on, UINT answer) {
    auto& s = execState();
    s.recording = on;
    s.answer = answer;
    // The log is cleared when recording is switched off as well as on, so a test has to read
    // execLog before it ends the recording.
    s.log.clear();
}
const std::vector<ExecRecord>& execLog() { return execState().log; }
}  // namespace test

}  // namespace plat
