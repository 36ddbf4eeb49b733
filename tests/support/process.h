// Running outside programs from tests: public tools that judge our output, and our own programs.
// Programs are started directly (fork and exec), never through a shell.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitCode = -1;  // -1: could not start or did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;                                      // written to standard input
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;
    std::string workingDirectory;                           // "" keeps the current one
    int timeoutSeconds = 120;                               // killed after this
};

// Runs argv[0] (looked up on PATH when it has no '/') with the arguments.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The full path of a program on PATH, or "".
std::string findProgram(const std::string& name);

// A program of this build (build/bin/<name>).
std::string buildProgram(const std::string& name);

// True when running under CI, where a missing public tool is a failure rather than a skip.
bool inCi();

// A fresh directory under the system's temporary directory, removed with its contents on
// destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

// The text in a fixed field of width bytes as records store it: zero-filled after it (or cut).
inline std::string field(const std::string& text, std::size_t width) {
    std::string f = text;
    f.resize(width, '\0');
    return f;
}

}  // namespace testsupport

// Skips the test when a public tool is missing, except under CI, where it fails.
#define REQUIRE_TOOL(name)                                                                  \
    do {                                                                                    \
        if (::testsupport::findProgram(name).empty()) {                                     \
            if (::testsupport::inCi()) FAIL() << "required tool missing: " << (name);       \
            GTEST_SKIP() << "tool not installed: " << (name) << " (tools/setup.sh installs it)"; \
        }                                                                                   \
    } while (0)
