#include "source/grx/frame/tempfiles.h"

#include <cstdlib>

#include "platform/kernel/files.h"
#include "platform/kernel/settings.h"

namespace grx {

std::string swapDirectory() {
    if (auto tmp = plat::getEnv("TMP")) return *tmp;
    if (auto temp = plat::getEnv("TEMP")) return *temp;
    return ".";
}

void removeStaleTempFiles(const char* directory, const char* prefix) {
    std::string dir;
    if (auto tmp = plat::getEnv("TMP"))
        dir = *tmp;
    else if (directory)
        dir = directory;
    if (dir.empty()) dir = ".";
    std::string pattern = plat::joinPath(dir, std::string(prefix ? prefix : "") + "*.$$$");
    for (const std::string& name : plat::findFiles(pattern)) {
        std::string path = plat::joinPath(dir, name);
        // Every process loads the library; a swap file another live process still uses stays.
        if (plat::isMarkedLive(path)) continue;
        plat::deleteFile(path);
    }
    // Then the marks of the dead processes those files belonged to.
    plat::removeDeadMarks(dir);
}

namespace {
// Runs when the library is loaded.
__attribute__((constructor)) void libraryEntry() {
    const char* temp = std::getenv("TEMP");
    removeStaleTempFiles(temp, "GRX_");
}
}  // namespace

}  // namespace grx
