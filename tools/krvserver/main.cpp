// krvserver: a KRV server on TCP loopback, in a shared directory or on a named pipe, with its
// objects in a store directory.
//
//   krvserver --store DIR [--port N | --dir DIR | --pipe SERVER | --spx NAME] [--client-id N]
//             [--wait-open-ms MS] [--fault RULE]... [--faults FILE]
//   krvserver --help
//
// The port defaults to $OMBREL_KRV_TCP_PORT, else 6171; 0 lets the system choose. Once listening
// the server prints "krvserver: listening on 127.0.0.1:<port>" and serves until SIGTERM or SIGINT.
// With --dir it serves the file pipe in that directory instead (log.in and log.out, then a pair
// of files for each client) and prints "krvserver: serving the directory <DIR>" once ready.
// With --pipe it listens on the named pipe \\SERVER\PIPE\KRVPIPE, a Unix stream socket under
// $OMBREL_PIPE_DIR (else ~/.ombrel/pipes), and prints
// "krvserver: listening on the pipe \\SERVER\PIPE\KRVPIPE at <socket>" once ready.
// With --spx it serves SPX connections of the NetWare stand-in instead, entered in the bindery
// of $OMBREL_NETWARE_DIR (platform/netware) under NAME in upper case, and prints
// "krvserver: serving SPX as <NAME>" once ready.
// Fault rules are described in faults.h; a fault file holds one rule per line (# starts a comment).
// A resize (request 21) cuts the object, or extends it with zeros, at the handle's position as
// this server holds it: where the handle's last read or write ended, or where the last seek the
// server answered led (a seek the client answered itself moves nothing here).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/krvserver/server.h"
#include "tools/krvserver/spx_carrier.h"

namespace {

krvserver::Server* running = nullptr;

void onSignal(int) {
    if (running) running->stop();
}

constexpr const char* kUsage =
    "usage: krvserver --store DIR [--port N | --dir DIR | --pipe SERVER | --spx NAME] [--client-id N]\n"
    "                 [--wait-open-ms MS] [--fault RULE]... [--faults FILE]\n"
    "  --store DIR         the directory holding the objects (made when missing)\n"
    "  --port N            the loopback port (default $OMBREL_KRV_TCP_PORT, else 6171; 0: any free one)\n"
    "  --dir DIR           serve the file pipe in the shared directory DIR instead of a port\n"
    "  --pipe SERVER       listen on the named pipe \\\\SERVER\\PIPE\\KRVPIPE instead of a port\n"
    "  --spx NAME          serve SPX, entered in the NetWare bindery as NAME (upper-cased)\n"
    "  --client-id N       the next client id handed out, 1 to 4294967295 (default: a random one)\n"
    "  --wait-open-ms MS   how long an asynchronous open takes to be answered\n"
    "  --fault RULE        a scripted fault (CODE:ACTION[=ARG][@TIMES], see faults.h)\n"
    "  --faults FILE       fault rules, one a line (# starts a comment)\n"
    "A resize cuts the object at the handle's position as this server holds it: where the handle's\n"
    "last read or write ended, or where the last seek the server answered led.\n";

int usage(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "krvserver: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool toNumber(const char* s, long max, long& out) {
    char* end = nullptr;
    out = std::strtol(s, &end, 10);
    return *s && !*end && out >= 0 && out <= max;
}

// Serves the named pipe on serverName until a signal stops the server.
int servePipe(krvserver::Server& server, const std::string& serverName, struct sigaction& sa) {
    const std::string name = "\\\\" + serverName + "\\PIPE\\" + krvserver::kPipeName;
    if (serverName.find_first_of("/\\") != std::string::npos || serverName == "." || serverName == "..") {
        std::fprintf(stderr, "krvserver: %s is no server name for a pipe\n", serverName.c_str());
        return 2;
    }
    if (server.listenPipe(serverName) != 0) {
        std::fprintf(stderr, "krvserver: cannot listen on the pipe %s at %s: %s\n", name.c_str(),
                     krvserver::pipeSocketOf(serverName).c_str(), std::strerror(errno));
        return 1;
    }
    running = &server;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("krvserver: listening on the pipe %s at %s\n", name.c_str(), krvserver::pipeSocketOf(serverName).c_str());
    std::fflush(stdout);
    server.run();
    server.removePipe();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    krvserver::Settings settings;
    if (const char* p = std::getenv("OMBREL_KRV_TCP_PORT"); p && *p) {
        long v = 0;
        if (!toNumber(p, 65535, v)) return usage("OMBREL_KRV_TCP_PORT is not a port");
        settings.port = static_cast<int>(v);
    }
    std::vector<krvserver::Fault> faults;
    std::string pipeServer;
    std::string spxName;
    auto addFault = [&](const std::string& rule) {
        auto f = krvserver::parseFault(rule);
        if (f) faults.push_back(*f);
        return f.has_value();
    };
    static const char* const kOptions[] = {"--store", "--port", "--wait-open-ms", "--fault", "--faults",
                                          "--dir", "--client-id", "--pipe", "--spx"};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::find(std::begin(kOptions), std::end(kOptions), a) == std::end(kOptions))
            return usage("unknown argument: " + a);
        if (i + 1 >= argc) return usage("missing value after " + a);
        const char* v = argv[++i];
        long n = 0;
        if (a == "--store") settings.storeDir = v;
        else if (a == "--dir") settings.sharedDir = v;
        else if (a == "--pipe") pipeServer = v;
        else if (a == "--spx") spxName = v;
        else if (a == "--client-id") {
            char* end = nullptr;
            unsigned long long id = std::strtoull(v, &end, 10);
            if (!*v || *end || *v == '-' || id == 0 || id > 0xFFFFFFFFull)
                return usage("--client-id needs a number from 1 to 4294967295");
            settings.firstClientId = static_cast<std::uint32_t>(id);
        }
        else if (a == "--port") {
            if (!toNumber(v, 65535, n)) return usage("--port needs a port number");
            settings.port = static_cast<int>(n);
        } else if (a == "--wait-open-ms") {
            if (!toNumber(v, 3600000, n)) return usage("--wait-open-ms needs milliseconds");
            settings.waitOpenMs = static_cast<unsigned>(n);
        } else if (a == "--fault") {
            if (!addFault(v)) return usage("bad fault rule: " + std::string(v));
        } else if (a == "--faults") {
            std::ifstream in(v);
            if (!in) return usage("cannot read the fault file " + std::string(v) + ": " + std::strerror(errno));
            std::string line;
            while (std::getline(in, line)) {
                line = line.substr(0, line.find('#'));
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
                if (!line.empty() && !addFault(line)) return usage("bad fault rule in " + std::string(v) + ": " + line);
            }
        }
    }
    if (settings.storeDir.empty()) return usage("--store is required");

    krvserver::Server server(settings);
    if (!server.store().ready()) {
        std::fprintf(stderr, "krvserver: cannot use the store directory %s\n", server.store().problem().c_str());
        return 1;
    }
    for (const auto& f : faults) server.faults().add(f);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    if (!spxName.empty()) {
        running = &server;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
        std::string problem;
        if (!krvserver::serveSpx(server, spxName, problem)) {
            std::fprintf(stderr, "krvserver: cannot serve SPX as %s: %s\n", spxName.c_str(), problem.c_str());
            return 1;
        }
        std::string shown = spxName;
        for (char& c : shown)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::printf("krvserver: serving SPX as %s\n", shown.c_str());
        std::fflush(stdout);
        server.waitUntilStopped();
        krvserver::leaveSpx(spxName);
        return 0;
    }
    if (!settings.sharedDir.empty()) {
        struct stat sb{};
        if (::stat(settings.sharedDir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
            std::fprintf(stderr, "krvserver: cannot serve the directory %s: it is not a directory\n", settings.sharedDir.c_str());
            return 1;
        }
        running = &server;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        if (!krvserver::serveDirectory(server, settings.sharedDir)) {
            std::fprintf(stderr, "krvserver: cannot make log.in and log.out in %s: %s\n", settings.sharedDir.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::printf("krvserver: serving the directory %s\n", settings.sharedDir.c_str());
        std::fflush(stdout);
        server.waitUntilStopped();
        return 0;
    }
    if (!pipeServer.empty()) return servePipe(server, pipeServer, sa);
    int port = server.listen();
    if (port < 0) {
        std::fprintf(stderr, "krvserver: cannot listen on 127.0.0.1:%d: %s\n", settings.port, std::strerror(errno));
        return 1;
    }
    running = &server;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("krvserver: listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.run();
    return 0;
}
