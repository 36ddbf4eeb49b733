// The conversion of the forwarding entry points (forwarding.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "krvapi.h"

namespace krv {

// OmbrKrvQueryObject copies the object's record into a buffer of this size, whatever the server
// sends.
inline constexpr std::size_t kQueryBufferSize = 44;

// Fills out from the first 24 bytes of an object's record as the server sent it (little-endian).
void unpackObjectInfo(const std::uint8_t* info, ObjectInfoWords& out);

}  // namespace krv
