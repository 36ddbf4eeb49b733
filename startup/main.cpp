// OMBR's entry: the command line and show command as Windows would give them to WinMain. Its
// resources are attached to the program before main runs (ombrel_attach_resources).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/exec.h"
#include "platform/kernel/module.h"
#include "platform/user/xproc.h"
#include "startup/ombr.h"

int main(int argc, char** argv) {
    std::string why;
    if (!plat::openStation(&why)) std::fprintf(stderr, "ombr: %s\n", why.c_str());
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string line = plat::joinCommandLine(args);
    return ombr::WinMain(plat::programInstance(), 0, line.c_str(), plat::startShowCommand());
}
