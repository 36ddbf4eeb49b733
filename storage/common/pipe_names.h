// The names of the file pipe's files in the shared directory, which the transport and the server
// must spell alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace krv {

inline constexpr const char* kLogonRequestFile = "log.in";
inline constexpr const char* kLogonReplyFile = "log.out";

// A client's own file name without its "I" or "O": the unsigned id in 10 decimal digits with a
// point before the last two (1234 gives 00000012.34, 4294967295 gives 42949672.95).
inline std::string clientFileName(std::uint32_t id) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(id));
    return std::string(digits, 8) + "." + std::string(digits + 8, 2);
}

}  // namespace krv
