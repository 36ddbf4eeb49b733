/* pcdlib: a stand-in for the Photo CD library that the toolkit's Photo CD accessor calls.
 *
 * It opens a Photo CD image pack by path and serves its three uncompressed resolution levels
 * (1 Base/16 192 x 128, 2 Base/4 384 x 256, 3 Base 768 x 512, stored as YCC with chroma halved in
 * both directions), as ImageMagick writes them. Level 4 (4Base) and above are Huffman coded in
 * image packs and are not served.
 *
 * The library is a shared object of its own (libpcdlib.so, loaded as "PCDLIB.DLL"), bound by the
 * ordinals of its export table, given below each function. Every call but the open takes the
 * image's handle first and answers 0 for success, non-zero for failure. Plain C. */
#ifndef OMBREL_PCDLIB_H
#define OMBREL_PCDLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Output formats (ordinal 30). */
#define PCD_FORMAT_LUMINANCE 0 /* one byte a pixel: luma scaled by 181/255 into 0..181 */
#define PCD_FORMAT_RGB 2       /* three bytes a pixel, blue, green, red at the component step */
#define PCD_FORMAT_PALETTE 3   /* one byte a pixel: index 32r + 4g + b of the 3-3-2 colour cube */

/* Bits of the status word (ordinal 79). */
#define PCD_STATUS_OPEN 0x0001        /* an image is open */
#define PCD_STATUS_LEVEL 0x0002       /* a resolution level is selected */
#define PCD_STATUS_IN_MEMORY 0x0004   /* the selected level is held whole in memory: any rectangle
                                         costs only its own pixels */

/* 5: opens the image pack at path; *handle receives its 16-bit handle (never 0, never reused).
 * No level is selected and the output format is RGB. */
int16_t PcdOpen(const char* path, uint16_t* handle);
/* 6: closes the image. */
int16_t PcdClose(uint16_t handle);
/* 28: selects the resolution level (1..4) that later calls work on. A level the pack does not
 * hold fails and leaves no level selected. */
int16_t PcdSelectLevel(uint16_t handle, int16_t level);
/* 30: selects the output format (PCD_FORMAT_*). */
int16_t PcdSetFormat(uint16_t handle, int16_t format);
/* 29: record[0] receives the output format. */
int16_t PcdGetFormat(uint16_t handle, int16_t* record);
/* 16: record receives {0, 0, width, height} of the selected level. */
int16_t PcdGetSize(uint16_t handle, int16_t* record);
/* 19: result[0] receives the bytes of one row of width pixels in the output format. */
int16_t PcdGetRowBytes(uint16_t handle, int16_t width, int16_t* result);
/* 79: *status receives the PCD_STATUS_* bits. */
int16_t PcdGetStatus(uint16_t handle, uint16_t* status);
/* 27: *level receives the highest resolution level the image pack holds (3 for the packs that
 * ImageMagick writes). */
int16_t PcdGetLevels(uint16_t handle, int16_t* level);
/* 17: the layout of RGB pixels in later transfers: the three components of a pixel are written
 * blue, green, red, componentStep bytes apart, and pixels pixelStep bytes apart (1 and 3 after
 * the open). (-1, 3) with the destination two bytes on gives red, green, blue. */
int16_t PcdSetRgbLayout(uint16_t handle, int32_t componentStep, int16_t pixelStep);
/* 2: transfers the rectangle {x0, y0, x1, y1} (x1 and y1 exclusive) of the selected level into
 * destination, bottom row first: the rectangle's last row at destination, each row above it
 * rowStep bytes further (a negative step goes back up the buffer). Fails for a rectangle outside
 * the level. */
int16_t PcdTransfer(uint16_t handle, const int16_t* rect, uint8_t* destination, int32_t rowStep);

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_PCDLIB_H */
