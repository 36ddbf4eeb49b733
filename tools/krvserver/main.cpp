// krvserver: a KRV server on TCP loopback with its objects in a store directory.
//
//   krvserver --store DIR [--port N] [--wait-open-ms MS] [--fault RULE]... [--faults FILE]
//
// The port defaults to $OMBREL_KRV_TCP_PORT, else 6171; 0 lets the system choose. Once listening
// the server prints "krvserver: listening on 127.0.0.1:<port>" and serves until SIGTERM or SIGINT.
// Fault rules are described in faults.h; a fault file holds one rule per line (# starts a comment).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/krvserver/server.h"

namespace {

krvserver::Server* running = nullptr;

void onSignal(int) {
    if (running) running->stop();
}

int usage(const char* why) {
    std::fprintf(stderr, "krvserver: %s\nusage: krvserver --store DIR [--port N] [--wait-open-ms MS] "
                         "[--fault RULE]... [--faults FILE]\n", why);
    return 2;
}

bool toNumber(const char* s, long max, long& out) {
    char* end = nullptr;
    out = std::strtol(s, &end, 10);
    return *s && !*end && out >= 0 && out <= max;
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
    auto addFault = [&](const std::string& rule) {
        auto f = krvserver::parseFault(rule);
        if (f) faults.push_back(*f);
        return f.has_value();
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        long n = 0;
        if (a == "--store") settings.storeDir = v;
        else if (a == "--port") {
            if (!toNumber(v, 65535, n)) return usage("--port needs a port number");
            settings.port = static_cast<int>(n);
        } else if (a == "--wait-open-ms") {
            if (!toNumber(v, 3600000, n)) return usage("--wait-open-ms needs milliseconds");
            settings.waitOpenMs = static_cast<unsigned>(n);
        } else if (a == "--fault") {
            if (!addFault(v)) return usage(("bad fault rule: " + std::string(v)).c_str());
        } else if (a == "--faults") {
            std::ifstream in(v);
            if (!in) return usage(("cannot read " + std::string(v)).c_str());
            std::string line;
            while (std::getline(in, line)) {
                line = line.substr(0, line.find('#'));
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
                if (!line.empty() && !addFault(line)) return usage(("bad fault rule: " + line).c_str());
            }
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (settings.storeDir.empty()) return usage("--store is required");

    krvserver::Server server(settings);
    if (!server.store().ready()) return usage("cannot use the store directory");
    for (const auto& f : faults) server.faults().add(f);
    int port = server.listen();
    if (port < 0) {
        std::fprintf(stderr, "krvserver: cannot listen on 127.0.0.1:%d: %s\n", settings.port, std::strerror(errno));
        return 1;
    }
    running = &server;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("krvserver: listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.run();
    return 0;
}
