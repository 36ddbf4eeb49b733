// Points the swap directory ($TMP) at a fresh directory of the test's own for its lifetime, so
// tests running side by side never meet each other's swap files.
#pragma once

#include <stdlib.h>

#include <string>

#include "tests/support/process.h"

namespace testsupport {

class PrivateSwapDirectory {
public:
    PrivateSwapDirectory() {
        if (const char* old = getenv("TMP")) {
            oldTmp_ = old;
            hadTmp_ = true;
        }
        setenv("TMP", dir_.path().c_str(), 1);
    }
    ~PrivateSwapDirectory() {
        // TMP also decides where the next test's own temporary directories go.
        if (hadTmp_)
            setenv("TMP", oldTmp_.c_str(), 1);
        else
            unsetenv("TMP");
    }
    PrivateSwapDirectory(const PrivateSwapDirectory&) = delete;
    PrivateSwapDirectory& operator=(const PrivateSwapDirectory&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

}  // namespace testsupport
