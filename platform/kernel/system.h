// What the kernel tells a program about the Windows it runs on: the mode flags, settable by tests.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr std::uint32_t WF_PMODE = 0x0001;
inline constexpr std::uint32_t WF_CPU386 = 0x0004;
inline constexpr std::uint32_t WF_STANDARD = 0x0010;
inline constexpr std::uint32_t WF_ENHANCED = 0x0020;
// By default an enhanced-mode Windows on a 386 in protected mode.
std::uint32_t GetWinFlags();

namespace test {
void setWinFlags(std::uint32_t flags);
void resetWinFlags();
}  // namespace test
}  // namespace plat
