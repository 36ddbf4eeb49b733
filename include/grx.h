/* GRX image toolkit: the exported interface.
 *
 * Every function answers a GRX status (0 for success, a GRX_ERR_* code otherwise) unless it says
 * otherwise. Handles point at the toolkit's own objects; a handle is valid from the call that
 * returned it until the call that destroys it. Usable from C and C++. */
#ifndef OMBREL_GRX_H
#define OMBREL_GRX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t GrxStatus;

/* Statuses. 3, 4 and 17 are never produced. */
#define GRX_OK 0
#define GRX_CANDIDATE 1
#define GRX_ERR_IO 2
#define GRX_ERR_OPEN 5
#define GRX_ERR_PIXEL_TYPE 6
#define GRX_ERR_RANGE 7
#define GRX_ERR_RECT 8
#define GRX_ERR_FORMAT 9
#define GRX_ERR_NO_COLORMAP 10
#define GRX_ERR_UNSUPPORTED 11
#define GRX_ERR_TAG 12
#define GRX_ERR_MEMORY 13
#define GRX_ERR_NO_TARGET 14
#define GRX_ERR_NOT_FOUND 15
#define GRX_ERR_ABORTED 16
#define GRX_ERR_DISPLAY 18
#define GRX_ERR_NO_IMAGE 19
#define GRX_ERR_TYPE 20

/* Accessor pixel-type codes: single bits, so a set of types fits in one word. */
#define PT_BITONAL 1
#define PT_GREY 2
#define PT_PALETTE 4
#define PT_RGB 16

/* Resolution units: per centimetre, per inch, per 1/7.2 inch. */
#define GRX_UNIT_CM 0
#define GRX_UNIT_INCH 1
#define GRX_UNIT_POINT72 2

/* A rectangle of pixels; x and y name the top-left pixel. */
typedef struct GrxRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
} GrxRect;

/* One colour-map entry; conversions use the high byte of each component. */
typedef struct ColorEntry {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} ColorEntry;

/* Progress callback of images and accessors: non-zero asks to stop. */
typedef int16_t (*ProgressCheck)(int16_t done, int16_t total);

/* Opaque handles. A RegionHandle may also be GRX_REGION_WHOLE or GRX_REGION_EMPTY where a
 * function says so. */
typedef struct GrxAccessorObject* AccessorHandle;
typedef struct GrxImageObject* ImageHandle;
typedef struct GrxRegionObject* RegionHandle;
typedef struct GrxKernelObject* KernelHandle;
typedef struct GrxTonalmapObject* TonalmapHandle;

#define GRX_REGION_WHOLE ((RegionHandle)(uintptr_t)1)
#define GRX_REGION_EMPTY ((RegionHandle)(uintptr_t)2)

/* Exported functions are declared below as their operations are built. */

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_GRX_H */
