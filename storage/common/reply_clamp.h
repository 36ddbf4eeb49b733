// The last step of NetReceiveRpc in the transports that gather a reply before handing it over:
// at most the caller's maximum of payload bytes are placed, the rest is dropped, and the length
// reported is the count placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krv {

// Copies min(available, max) bytes of payload to buffer (nothing when max is 0 or buffer is
// null) and stores that count in *length when given. Answers the count placed.
inline std::uint16_t placeReplyPayload(void* buffer, std::uint16_t max, const std::uint8_t* payload,
                                       std::size_t available, std::uint16_t* length) {
    std::size_t n = available < max ? available : max;
    if (!buffer || !payload) n = 0;
    if (n) std::memcpy(buffer, payload, n);
    if (length) *length = static_cast<std::uint16_t>(n);
    return static_cast<std::uint16_t>(n);
}

}  // namespace krv
