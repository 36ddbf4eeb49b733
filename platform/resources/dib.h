// Checked decoders of the picture resources: device-independent bitmaps (a 40-byte info header or
// a 12-byte core header; 1, 4, 8 or 24 bits per pixel; BI_RGB only), and icon and cursor groups.
// Every size is checked against the bytes there are; anything else is refused. The window core
// builds LoadBitmap, LoadIcon and LoadCursor on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/resources/resources.h"

namespace plat::res {

struct Dib {
    int width = 0;
    int height = 0;  // rows; the data are stored bottom-up
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, as many as the header says (or 2^bpp)
    std::vector<std::uint8_t> bits;      // rows of stride bytes, bottom row first
    std::size_t stride = 0;

    // The colour of pixel x, y (y from the top) as 0x00RRGGBB.
    std::uint32_t pixel(int x, int y) const;
};

// A BITMAP resource or the image part of an icon or cursor (the whole bytes: header, colours,
// bits). maskRows: the icon layout, whose header height counts the colour and the mask rows; the
// result then has half the height, and the mask (1 bit per pixel, bottom-up) goes to mask.
std::optional<Dib> decodeDib(const std::uint8_t* data, std::size_t size, bool iconLayout = false,
                             std::vector<std::uint8_t>* mask = nullptr);

struct IconImage {
    Dib image;
    std::vector<std::uint8_t> mask;  // 1 bit per pixel, rows of (width + 31) / 32 * 4 bytes, bottom-up
    int hotX = 0;                    // cursors only
    int hotY = 0;
};

// The first image of an icon group (RT_GROUP_ICON) or cursor group (RT_GROUP_CURSOR) of a module.
std::optional<IconImage> loadIconGroup(HINSTANCE module, const char* name, bool cursor);
// A BITMAP resource of a module.
std::optional<Dib> loadBitmap(HINSTANCE module, const char* name);

// The same from raw bytes: a group directory and a lookup of its member images by id.
struct GroupEntry {
    int width, height, bitCount;
    std::uint16_t id;
};
std::optional<std::vector<GroupEntry>> parseGroup(const std::uint8_t* data, std::size_t size, bool cursor);

}  // namespace plat::res
