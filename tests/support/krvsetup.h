// What a log-on of the KRV client needs, set up in a temporary directory that becomes the current
// one: a krvserver with the given fault rules, a krvclint.ini there naming it and the transport,
// the transport's settings, and a Tabrix store that knows the user. The search for krvclint.ini
// is kept inside the directory (Windows, system and program directories point into it), so no
// file of the machine's own is found.
//
// The transport is the one a test names, else $OMBREL_TEST_KRV_TRANSPORT (the build registers
// some client tests a second time with it set), else TCP:
//   tcp             NETTCP_W to the server on a free loopback port
//   filepipe        NETFIL_W through the shared directory <dir>/pipe, named as a plain path
//   filepipe-drive  NETFIL_W through the same directory named X:\pipe, the drive root being <dir>
//   namedpipe       NETPIP_W through the server's named pipe \\KRVHOST\PIPE\KRVPIPE, its socket under
//                   <dir>/pipes
//   spx             NETSPX_W to the server entered in the bindery of <dir>/netware as KRVTEST,
//                   CONNECT_NAME naming it in lower case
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

enum class KrvTransport { fromEnvironment, tcp, filePipe, filePipeDrive, namedPipe, spx };

// The server name of the named pipe the tests' server listens on.
inline constexpr const char* kKrvPipeServer = "KRVHOST";

class KrvSetup {
public:
    explicit KrvSetup(const std::string& user = "tester", KrvTransport transport = KrvTransport::fromEnvironment)
        : user_(user), transport_(transport) {
        if (transport_ == KrvTransport::fromEnvironment) {
            const char* t = getenv("OMBREL_TEST_KRV_TRANSPORT");
            std::string name = t ? t : "";
            transport_ = name == "filepipe" ? KrvTransport::filePipe
                         : name == "filepipe-drive" ? KrvTransport::filePipeDrive
                         : name == "namedpipe"      ? KrvTransport::namedPipe
                         : name == "spx"            ? KrvTransport::spx
                                                    : KrvTransport::tcp;
        }
    }
    ~KrvSetup() { finish(); }
    KrvSetup(const KrvSetup&) = delete;
    KrvSetup& operator=(const KrvSetup&) = delete;

    KrvTransport transport() const { return transport_; }
    bool filePipe() const { return transport_ == KrvTransport::filePipe || transport_ == KrvTransport::filePipeDrive; }
    bool namedPipe() const { return transport_ == KrvTransport::namedPipe; }
    // What CONNECT_NAME holds for the named pipe.
    static std::string pipeName() { return std::string("\\\\") + kKrvPipeServer + "\\PIPE\\KRVPIPE"; }
    bool spx() const { return transport_ == KrvTransport::spx; }
    // The bindery and the server's socket of the SPX stand-in.
    std::string netwareDir() const { return dir.file("netware"); }
    // The directory the file pipe goes through.
    std::string pipeDir() const { return dir.file("pipe"); }

    // Starts the server with the fault rules (and extra server arguments) and writes the
    // configuration; waitSeconds is the transport's wait (whole seconds for the file pipe, its
    // TIME_OUT). False when the server does not start.
    bool start(const std::vector<std::string>& faultRules = {}, const std::string& waitSeconds = "5",
               const std::vector<std::string>& serverArgs = {}) {
        if (!entered_ && (!getcwd(oldCwd_, sizeof oldCwd_) || chdir(dir.path().c_str()) != 0)) return false;
        entered_ = true;
        for (const char* d : {"store", "win", "sys", "tabrix", "pipe", "pipes", "netware"}) ::mkdir(dir.file(d).c_str(), 0700);
        if (spx()) setenv("OMBREL_NETWARE_DIR", netwareDir().c_str(), 1);
        setenv("OMBREL_WINDIR", dir.file("win").c_str(), 1);
        setenv("OMBREL_SYSDIR", dir.file("sys").c_str(), 1);
        if (filePipe()) setenv("OMBREL_DRIVE_ROOT", dir.path().c_str(), 1);
        plat::setProgramDirectory(dir.path());
        plat::tabrix::setStoreDirectory(dir.file("tabrix"));
        plat::tabrix::reset();
        plat::tabrix::setUserName(user_);
        std::vector<std::string> args = serverArgs;
        for (const auto& f : faultRules) args.insert(args.end(), {"--fault", f});
        waitSeconds_ = waitSeconds;
        if (spx()) {
            if (!server.startSpx(dir.file("store"), "krvtest", args)) return false;
        } else if (filePipe()) {
            if (!server.startDirectory(dir.file("store"), pipeDir(), args)) return false;
        } else if (namedPipe()) {
            setenv("OMBREL_PIPE_DIR", dir.file("pipes").c_str(), 1);
            setenv("OMBREL_PIPE_WAIT", waitSeconds.c_str(), 1);
            if (!server.startPipe(dir.file("store"), kKrvPipeServer, args)) return false;
        } else {
            if (!server.start(dir.file("store"), args)) return false;
            setenv("OMBREL_KRV_TCP_PORT", std::to_string(server.port()).c_str(), 1);
            setenv("OMBREL_KRV_TCP_WAIT", waitSeconds.c_str(), 1);
        }
        return resetIni();
    }
    // The configuration start() writes: the server through the transport, traces on.
    bool resetIni() {
        if (namedPipe())
            return writeIni("[server]\r\nCONNECT_NAME=" + pipeName() + "\r\nDLL_NAME=netpip_w\r\nSERVER_TYPE=1\r\nTIME_OUT=" +
                            waitSeconds_ + "\r\n");
        if (spx())
            return writeIni("[server]\r\nCONNECT_NAME=krvtest\r\nDLL_NAME=netspx_w\r\nSERVER_TYPE=1\r\nTIME_OUT=" +
                            waitSeconds_ + "\r\n");
        if (!filePipe())
            return writeIni("[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\nSERVER_TYPE=1\r\n");
        const std::string target = transport_ == KrvTransport::filePipeDrive ? "X:\\pipe" : pipeDir();
        return writeIni("[server]\r\nCONNECT_NAME=" + target + "\r\nDLL_NAME=netfil_w\r\nSERVER_TYPE=1\r\nTIME_OUT=" +
                        waitSeconds_ + "\r\n");
    }
    bool writeIni(const std::string& text) { return writeFile(dir.file("krvclint.ini"), text); }
    bool setIni(const char* key, const char* value) {
        return plat::WritePrivateProfileString("server", key, value, dir.file("krvclint.ini").c_str());
    }
    // Back to the old current directory, the server stopped, the settings cleared.
    void finish() {
        server.stop();
        if (entered_ && chdir(oldCwd_) != 0) return;
        entered_ = false;
        for (const char* v :
             {"OMBREL_WINDIR", "OMBREL_SYSDIR", "OMBREL_KRV_TCP_PORT", "OMBREL_KRV_TCP_WAIT", "OMBREL_DRIVE_ROOT",
              "OMBREL_PIPE_DIR", "OMBREL_PIPE_WAIT", "OMBREL_NETWARE_DIR"})
            unsetenv(v);
        plat::setProgramDirectory("");
        plat::tabrix::reset();
        plat::tabrix::setStoreDirectory("");
    }

    TempDir dir;
    KrvServerProcess server;

private:
    std::string user_;
    KrvTransport transport_;
    std::string waitSeconds_ = "5";
    char oldCwd_[4096] = {};
    bool entered_ = false;
};

}  // namespace testsupport
