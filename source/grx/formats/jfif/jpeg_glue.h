// The glue between the IJG JPEG library's row interface and the toolkit's images. It works only
// through the toolkit's exported image functions (GrxCreateTemplate, GrxCopyRawData, ...), like
// any other program would.
//
// A fatal error of the library comes back to the glue through its error manager (setjmp and
// longjmp): nothing is thrown through the library and no frame between the two owns an object
// with a destructor. Warnings that mean the data is truncated or corrupt are fatal as well, so a
// damaged file never turns into an image with made-up rows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "grx.h"
#include "source/grx/frame/status.h"

namespace grx {

// The glue's failure answer.
inline constexpr Status kJpegFailed = GRX_ERR_TYPE;

// JPEG images wider or taller than this are refused: the toolkit's coordinates are 16-bit.
inline constexpr std::uint32_t kJpegMaxSide = 32767;

// Compresses an 8-bit "SINGLE" or "RGB" image into a JFIF file at path, with the library's quality
// scaling and the given density. The file is written beside the old one and replaces it only once
// complete; when mustBeNew is set an existing file is left alone and refused. 0 on success;
// GRX_ERR_IO when the file cannot be created or written or the library fails (the old file stays).
Status compressImageToJfif(ImageHandle image, const char* path, std::int16_t quality, std::uint8_t densityUnit,
                           std::uint16_t xDensity, std::uint16_t yDensity, bool mustBeNew = false);

// Decompresses the JFIF file at path into a new image: "SINGLE" for one component, else "RGB",
// depth 8. 0 with the image and the file's density; kJpegFailed when the file cannot be opened or
// decoded, with *image either null or a partly built image that the caller destroys.
Status decompressJfifToImage(const char* path, ImageHandle* image, std::uint8_t* densityUnit,
                             std::uint16_t* xDensity, std::uint16_t* yDensity);
// The same from an open file (the caller closes it).
Status decompressJfifFile(std::FILE* file, ImageHandle* image, std::uint8_t* densityUnit, std::uint16_t* xDensity,
                          std::uint16_t* yDensity);

// Caps the memory the library may take for one decompression (0: no cap). A progressive file
// keeps its whole coefficient array in memory; the fuzz target bounds it.
void setJpegMemoryLimit(long bytes);

// Row transfers between a buffer and an image through GrxCopyRawData and GrxPasteRawData, whose
// row step is 16-bit: rows longer than 32767 bytes go over in pieces.
Status copyImageRows(ImageHandle image, GrxRect rect, std::uint8_t* buffer, std::int32_t bytesPerRow);
Status pasteImageRows(const std::uint8_t* buffer, ImageHandle image, GrxRect rect, std::int32_t bytesPerRow);

}  // namespace grx
