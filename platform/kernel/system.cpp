/*
 * Keeps the mode flags in one static value that starts as kDefault; tests overwrite and restore it
 * through the same reference.
 */
#include "platform/kernel/system.h"

namespace plat {
namespace {
constexpr std::uint32_t kDefault = WF_PMODE | WF_CPU386 | WF_ENHANCED;
std::uint32_t& flags() {
    static std::uint32_t f = kDefault;
    return f;
}
}  // namespace

std::uint32_t GetWinFlags() { return flags(); }

namespace test {
void setWinFlags(std::uint32_t f) { flags() = f; }
void resetWinFlags() { flags() = kDefault; }
}  // namespace test
}  // namespace plat
