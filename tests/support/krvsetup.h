// What a log-on of the KRV client over NETTCP_W needs, set up in a temporary directory that
// becomes the current one: a krvserver on a free loopback port with the given fault rules, a
// krvclint.ini there naming it, the transport's port and wait settings, and a Tabrix store that
// knows the user. The search for krvclint.ini is kept inside the directory (Windows, system and
// program directories point into it), so no file of the machine's own is found.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "platform/tabrix/tabrix.h"
#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace testsupport {

class KrvTcpSetup {
public:
    explicit KrvTcpSetup(const std::string& user = "tester") : user_(user) {}
    ~KrvTcpSetup() { finish(); }
    KrvTcpSetup(const KrvTcpSetup&) = delete;
    KrvTcpSetup& operator=(const KrvTcpSetup&) = delete;

    // Starts the server with the fault rules and writes the configuration; waitSeconds is the
    // transport's wait setting. False when the server does not start.
    bool start(const std::vector<std::string>& faultRules = {}, const std::string& waitSeconds = "5") {
        if (!entered_ && (!getcwd(oldCwd_, sizeof oldCwd_) || chdir(dir.path().c_str()) != 0)) return false;
        entered_ = true;
        for (const char* d : {"store", "win", "sys", "tabrix"}) ::mkdir(dir.file(d).c_str(), 0700);
        setenv("OMBREL_WINDIR", dir.file("win").c_str(), 1);
        setenv("OMBREL_SYSDIR", dir.file("sys").c_str(), 1);
        plat::setProgramDirectory(dir.path());
        plat::tabrix::setStoreDirectory(dir.file("tabrix"));
        plat::tabrix::reset();
        plat::tabrix::setUserName(user_);
        std::vector<std::string> args;
        for (const auto& f : faultRules) args.insert(args.end(), {"--fault", f});
        if (!server.start(dir.file("store"), args)) return false;
        setenv("OMBREL_KRV_TCP_PORT", std::to_string(server.port()).c_str(), 1);
        setenv("OMBREL_KRV_TCP_WAIT", waitSeconds.c_str(), 1);
        return resetIni();
    }
    // The configuration start() writes: the server on localhost through nettcp_w, traces on.
    bool resetIni() { return writeIni("[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\nSERVER_TYPE=1\r\n"); }
    bool writeIni(const std::string& text) { return writeFile(dir.file("krvclint.ini"), text); }
    bool setIni(const char* key, const char* value) {
        return plat::WritePrivateProfileString("server", key, value, dir.file("krvclint.ini").c_str());
    }
    // Back to the old current directory, the server stopped, the settings cleared.
    void finish() {
        server.stop();
        if (entered_ && chdir(oldCwd_) != 0) return;
        entered_ = false;
        for (const char* v : {"OMBREL_WINDIR", "OMBREL_SYSDIR", "OMBREL_KRV_TCP_PORT", "OMBREL_KRV_TCP_WAIT"}) unsetenv(v);
        plat::setProgramDirectory("");
        plat::tabrix::reset();
        plat::tabrix::setStoreDirectory("");
    }

    TempDir dir;
    KrvServerProcess server;

private:
    std::string user_;
    char oldCwd_[4096] = {};
    bool entered_ = false;
};

}  // namespace testsupport
