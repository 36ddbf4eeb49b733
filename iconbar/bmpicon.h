// Icon bitmaps from .bmp files, and .bmp files from packed device-independent bitmaps.
//
// readBmpIcon takes uncompressed files of 1, 4, 8 or 24 bits per pixel, with the OS/2 12-byte
// header or a Windows header of 40 bytes or more (skipped by its size; the bits are where the
// file header says). The picture is stretched into an icon-sized bitmap inside a raised frame.
// Anything else, or a file shorter than its header, colour table or bits, gives no bitmap.
#pragma once

#include <cstdint>

#include "iconbar/catalogue.h"
#include "platform/gdi/gdi.h"

namespace mrvicn {

// The icon's bitmap: the one it holds, else one read from its file, as large as the catalogue's
// icon size (24 x 24 when none is set). 0 when the file cannot be read or is not a .bmp of the
// kinds above.
plat::HBITMAP readBmpIcon(BitmapFileIcon* icon);

// Writes the packed bitmap (a 40-byte info header, its colour table of biClrUsed entries, or
// 2^bits when 0, none at 24 bits, then the bits) as the icon's file: a file header, the header
// with the image size and a colour count of 2^bits (0 at 24 bits), 2^bits colour entries (those
// past the bitmap's own table zero) and the bits. The file is saved safely: a failure leaves the
// old file as it was. Then every icon of that file drops its bitmap and is repainted. 1 on
// success; 0 when the file is not writable, the write fails, or the header is not a 40-byte
// uncompressed one of 1, 4, 8 or 24 bits with a size in 1..32767 and at most 2^bits colours.
int writeBmpFile(const void* packed, BitmapFileIcon* icon);

// Gives the icon bitmap a new handle (the old one deleted), measuring it; 0 x 0 for no handle.
void setIconBitmap(IconBitmap& bitmap, plat::HBITMAP handle);

// Bytes of one row of a device-independent bitmap: rows are padded to 32 bits.
inline std::uint32_t dibRowBytes(std::uint32_t width, std::uint32_t bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace mrvicn
