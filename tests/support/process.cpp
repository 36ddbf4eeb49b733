/*
 * Starts a child with pipes on its three standard streams, feeds it input, collects both outputs
 * until they close or time runs out, then reaps it. The path, arguments and environment are
 * prepared before the fork, so the child has only redirection, chdir and execve left to do. A
 * child that fails at chdir or execve ends with 126 or 127, while -1 stands for no start or a
 * death by signal. The helpers around it find programs, keep a temporary directory and read or
 * write whole files.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testsupport {

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty PATH element means the current directory: ":/bin" tries "./name" first.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string buildProgram(const std::string& name) {
    if (const char* dir = std::getenv("OMBREL_BINDIR"); dir && *dir) return std::string(dir) + "/" + name;
#ifdef OMBREL_BINARY_DIR
    return std::string(OMBREL_BINARY_DIR) + "/bin/" + name;
#else
    // A bare name, which run then looks up on PATH.
    return name;
#endif
}

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    if (argv.empty()) return result;
    std::string program = findProgram(argv[0]);
    if (program.empty()) {
        result.err = "not found: " + argv[0];
        return result;
    }
    int in[2], out[2], err[2];
    // Close-on-exec drops the child's spare pipe ends at execve; otherwise its own copy of in[1]
    // would keep its standard input from ever ending.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        std::string key = kv.substr(0, kv.find('='));
        bool drop = false;
        for (const auto& u : options.unsetEnv) drop |= (u == key);
        // Names to be set are dropped here too, so the inherited value cannot stand ahead of the
        // new one.
        for (const auto& s : options.setEnv) drop |= (s.first == key);
        if (!drop) env.push_back(kv);
    }
    for (const auto& s : options.setEnv) env.push_back(s.first + "=" + s.second);
    std::vector<char*> envp, args;
    // These pointers reach into env's strings, so env must not change from here on.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        // execve does not search PATH, so program was resolved with this process's PATH, not one
        // given in setEnv.
        execve(program.c_str(), args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // While the parent held these write ends, the reads below would never see the end of output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child that exits without reading its input then gives a failed write instead of killing
    // the test process.
    signal(SIGPIPE, SIG_IGN);

    std::size_t written = 0;
    if (options.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen || in[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The kill shows up below as a signal death, so a timeout gives -1 with the output so
            // far.
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == options.input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            bool isOut = fds[i].fd == out[0];
            if (r <= 0) {
                (isOut ? outOpen : errOpen) = false;
            } else {
                (isOut ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/ombrel-test-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    // mkdtemp fills in the X's in place, hence the writable copy. On failure path_ stays empty and
    // the destructor removes nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened reads as "", just like an empty one.
    ss << f.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace testsupport
