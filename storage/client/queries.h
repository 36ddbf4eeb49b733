// The object query with a buffer of the caller's size, for callers whose record is larger than
// ObjectInfo.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krv {

// KrvQueryObject into out, which holds outSize bytes (at least the 24 of ObjectInfo): at most
// outSize bytes of the reply are copied. A success reply shorter than 24 bytes answers
// NETWORK_FAILURE with out untouched.
std::uint16_t queryObject(const char* objectId, std::uint8_t* out, std::size_t outSize);

}  // namespace krv
