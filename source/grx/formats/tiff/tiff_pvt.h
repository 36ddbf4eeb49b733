// Records of the TIFF file structure that the file layer and the accessor share: field types,
// tag numbers, and the byte-order helpers that read and write numbers of a file field by field.
#pragma once

#include <cstdint>

namespace grx::tiff {

// Field types and their element sizes.
enum FieldType : std::uint16_t {
    TYPE_BYTE = 1,
    TYPE_ASCII = 2,
    TYPE_SHORT = 3,
    TYPE_LONG = 4,
    TYPE_RATIONAL = 5,
    TYPE_SBYTE = 6,
    TYPE_UNDEFINED = 7,
    TYPE_SSHORT = 8,
    TYPE_SLONG = 9,
    TYPE_SRATIONAL = 10,
    TYPE_FLOAT = 11,
    TYPE_DOUBLE = 12,
};

// Bytes of one element of a type; 0 for a type TIFF does not define.
inline std::uint32_t typeElementSize(std::uint16_t type) {
    switch (type) {
        case TYPE_BYTE: case TYPE_ASCII: case TYPE_SBYTE: case TYPE_UNDEFINED: return 1;
        case TYPE_SHORT: case TYPE_SSHORT: return 2;
        case TYPE_LONG: case TYPE_SLONG: case TYPE_FLOAT: return 4;
        case TYPE_RATIONAL: case TYPE_SRATIONAL: case TYPE_DOUBLE: return 8;
        default: return 0;
    }
}

// count x element size, computed wide so that no count wraps.
inline std::uint64_t tiffTypeSize(std::uint32_t count, std::uint16_t type) {
    return static_cast<std::uint64_t>(count) * typeElementSize(type);
}

// The width in which the elements of a type are put into file byte order: 2 for 16-bit
// elements, 4 for 32-bit words (RATIONAL values are two words), 1 for bytes.
inline std::uint32_t typeWordSize(std::uint16_t type) {
    std::uint32_t s = typeElementSize(type);
    return s == 8 ? 4 : s;
}

enum Tag : std::uint16_t {
    TAG_NEW_SUBFILE_TYPE = 254,
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_FILL_ORDER = 266,
    TAG_DOCUMENT_NAME = 269,
    TAG_IMAGE_DESCRIPTION = 270,
    TAG_MAKE = 271,
    TAG_MODEL = 272,
    TAG_STRIP_OFFSETS = 273,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_PLANAR_CONFIGURATION = 284,
    TAG_PAGE_NAME = 285,
    TAG_X_POSITION = 286,
    TAG_Y_POSITION = 287,
    TAG_T4_OPTIONS = 292,
    TAG_T6_OPTIONS = 293,
    TAG_RESOLUTION_UNIT = 296,
    TAG_PAGE_NUMBER = 297,
    TAG_SOFTWARE = 305,
    TAG_DATE_TIME = 306,
    TAG_ARTIST = 315,
    TAG_HOST_COMPUTER = 316,
    TAG_PREDICTOR = 317,
    TAG_COLOR_MAP = 320,
    TAG_TILE_WIDTH = 322,
    TAG_TILE_LENGTH = 323,
    TAG_TILE_OFFSETS = 324,
    TAG_TILE_BYTE_COUNTS = 325,
    TAG_LAST_KNOWN = 532,  // ReferenceBlackWhite; tags above are private
};

inline constexpr std::uint16_t kFirstKnownTag = 254;
inline constexpr int kKnownSlots = TAG_LAST_KNOWN - kFirstKnownTag + 1;  // 279

// Byte order of a file: 0 little-endian ("II"), 1 big-endian ("MM").
inline std::uint16_t get16(const std::uint8_t* p, int order) {
    return order ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t get32(const std::uint8_t* p, int order) {
    return order ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                 : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}
inline void put16(std::uint8_t* p, std::uint16_t v, int order) {
    if (order) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    } else {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void put32(std::uint8_t* p, std::uint32_t v, int order) {
    for (int i = 0; i < 4; ++i) {
        int shift = order ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

}  // namespace grx::tiff
