// What the error object needs of RESDLL beyond its public members.
#pragma once

#include "platform/kernel/module.h"

namespace zbrutil::test {
// Makes a module (an in-memory resource image, say) the kept resource library; 0 forgets it
// without freeing anything.
void setResourceModule(plat::HINSTANCE module);
}  // namespace zbrutil::test
