/* GRX image toolkit: the exported interface.
 *
 * Every function answers a GRX status (0 for success, a GRX_ERR_* code otherwise) unless it says
 * otherwise. Handles point at the toolkit's own objects; a handle is valid from the call that
 * returned it until the call that destroys it. A null handle is answered, not followed:
 * GRX_ERR_NO_IMAGE for an accessor or image (the image-to-image functions answer
 * GRX_ERR_NOT_FOUND or GRX_ERR_NO_IMAGE), GRX_ERR_RANGE for a kernel or tonal map, GRX_ERR_RECT
 * for a region; the GrxDestroy* functions and GrxDelete ignore null. A stale handle is still the
 * caller's fault. Usable from C and C++.
 *
 * Who frees what:
 * - Blocks the library hands out are the caller's, freed with GrxDelete: the list and every name
 *   of GrxGetFormatList, the format name GrxAccessImage puts into its FormatInfo, the list of
 *   GrxAccessGetTagList, and the texts and values GrxAccessGetTag hands out (see the TIFF tags).
 * - Handles are given back by their own call: AccessorHandle by GrxAccessClose; ImageHandle by
 *   GrxDestroyImage; RegionHandle (GrxCreateSimpleRegion, GrxGetRegionOfInterest) by
 *   GrxDestroyRegion; KernelHandle by GrxDestroyKernel; TonalmapHandle by GrxDestroyTonalMap.
 * - Keyword texts handed out (GrxAccessGetPixelType, GrxGetPixelType) and GrxVersion's text are
 *   the library's constants: never freed or written.
 * - Colour maps, rows and tonal maps are copied into and out of the caller's own buffers.
 *
 * Pixel-type keywords (case-sensitive): "SINGLE" (one sample a pixel: bitonal at depth 1, grey at
 * depth 4 or 8), "PALETTECOLOR" (depth 8, an index into the colour map), "RGB" (depth 8, one byte
 * a component). A template keeps the keyword pointer it was given, so that text must outlive it.
 *
 * Format keywords (case-sensitive) are the names GrxGetFormatList reports: the built-in "TIFF",
 * "GIF", "PCX", "PCD", "JFIF", "BMP", "PBM", "DYNDLL" (an outside format library named by the
 * image name) and "WINDISPLAY", and the names registered with GrxRegisterNewFormat.
 *
 * Open modes of GrxAccessImage and GrxAccessFormat (any other text: GRX_ERR_OPEN):
 *   "r"   read an existing image; nothing is ever written to it (tag edits stay in memory);
 *   "w"   create a new image; a path that exists is refused (GRX_ERR_OPEN);
 *   "w!"  create or overwrite; the new file replaces the old one when it is complete (sync);
 *   "rw"  read and change an existing image, or create it when missing. */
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

/* ---- Formats ---------------------------------------------------------------------------- */

/* Format flags. The registry stores and reports them; it never tests them. */
#define FMT_READ 0x00000001u
#define FMT_WRITE 0x00000002u
#define FMT_DISPLAY 0x20000000u
#define FMT_BUILTIN 0x80000000u

/* The public head of a registered format. The registry keeps the name pointer itself, so a name
 * passed to GrxRegisterNewFormat must stay valid while the library is loaded; names handed out by
 * GrxGetFormatList and GrxAccessImage are copies that the caller frees with GrxDelete. The
 * reserved bytes are never read or written by the registry. */
typedef struct FormatInfo {
    const char* name;
    uint32_t flags;
    uint8_t reserved[8];
} FormatInfo;

/* A format's recogniser: given the first 1024 bytes of a file (zero beyond its end), answers
 * GRX_OK (this is the format), GRX_CANDIDATE (it may be) or another status, normally
 * GRX_ERR_FORMAT (not this format). */
typedef GrxStatus (*GrxProbeFunction)(const char* name, const char* mode, const uint8_t* header);

/* The value an outside format library's initialize produces for one open image. */
typedef uintptr_t GrxDllHandle;

/* The entry points of an outside format library, in this order; a library loaded as "DYNDLL"
 * exports them under these names. */
typedef struct DllFormatTable {
    GrxStatus (*initialize)(const char* name, const char* mode, GrxDllHandle* handle);
    GrxStatus (*cleanup)(GrxDllHandle handle);
    GrxStatus (*syncAccessor)(GrxDllHandle handle);
    GrxStatus (*getCount)(GrxDllHandle handle, int16_t* count);
    GrxStatus (*selectSubImage)(GrxDllHandle handle, int16_t index, const char* text);
    GrxStatus (*setPixelType)(GrxDllHandle handle, const char* keyword);
    GrxStatus (*getPixelType)(GrxDllHandle handle, const char** keyword);
    GrxStatus (*setDepth)(GrxDllHandle handle, int16_t depth);
    GrxStatus (*getDepth)(GrxDllHandle handle, int16_t* depth);
    GrxStatus (*getSize)(GrxDllHandle handle, int16_t* width, int16_t* height);
    GrxStatus (*setComponentMask)(GrxDllHandle handle, uint32_t mask);
    GrxStatus (*getComponentMask)(GrxDllHandle handle, uint32_t* mask);
    GrxStatus (*setPixelLayout)(GrxDllHandle handle, int16_t pixelStride, int16_t sampleStride);
    GrxStatus (*getPixelLayout)(GrxDllHandle handle, int16_t* pixelStride, int16_t* sampleStride);
    GrxStatus (*getResolution)(GrxDllHandle handle, int16_t unit, uint16_t* horizontal, uint16_t* vertical);
    GrxStatus (*setHResolution)(GrxDllHandle handle, uint16_t value, int16_t unit);
    GrxStatus (*setVResolution)(GrxDllHandle handle, uint16_t value, int16_t unit);
    GrxStatus (*getIdealBlockSize)(GrxDllHandle handle, int16_t* width, int16_t* height);
    GrxStatus (*getBytesPerRow)(GrxDllHandle handle, int16_t width, int16_t* bytes);
    GrxStatus (*getRect)(GrxDllHandle handle, GrxRect rect, void* buffer, int16_t bytesPerBufferRow,
                         int16_t firstBufferColumn, int16_t firstBufferRow);
    GrxStatus (*putRect)(GrxDllHandle handle, GrxRect rect, const void* buffer, int16_t bytesPerBufferRow,
                         int16_t firstBufferColumn, int16_t firstBufferRow);
    GrxStatus (*getColorMapSize)(GrxDllHandle handle, int16_t* count);
    GrxStatus (*getColorMap)(GrxDllHandle handle, ColorEntry* entries, int16_t n);
    GrxStatus (*setColorMap)(GrxDllHandle handle, const ColorEntry* entries, int16_t n);
    GrxStatus (*insertSubImage)(GrxDllHandle handle, int16_t index, int16_t width, int16_t height,
                                const char* keyword, int16_t depth, const char* text);
    GrxStatus (*removeSubImage)(GrxDllHandle handle, int16_t index);
    GrxStatus (*getTagList)(GrxDllHandle handle, int16_t** list, int16_t* count);
    GrxStatus (*getTag)(GrxDllHandle handle, int16_t tag, void* value);
    GrxStatus (*setTag)(GrxDllHandle handle, int16_t tag, void* value);
    GrxStatus (*setProgressCheck)(GrxDllHandle handle, ProgressCheck check);
} DllFormatTable;

/* An integer affine matrix: (x, y) maps to ((m0 x + m1 y + m2) / scale, (m3 x + m4 y + m5) / scale). */
typedef struct AffineMatrix {
    int32_t m0, m1, m2, m3, m4, m5;
    int32_t scale;
} AffineMatrix;

/* ---- Image names other than paths ---------------------------------------------------------- */

/* Wherever a function takes an image name (GrxAccessFormat, GrxAccessImage), a caller may pass a
 * pointer to an ImageNameDescriptor in place of a path, cast to const char*: a name whose first
 * 16-bit word is IMAGE_NAME_KRV_OBJECT or IMAGE_NAME_LOCAL_FILE is a descriptor, anything else a
 * zero-terminated path. The descriptor and its record belong to the caller: the record is read
 * and updated in place and must stay valid until the accessor is closed. */
enum { IMAGE_NAME_KRV_OBJECT = 1, IMAGE_NAME_LOCAL_FILE = 2 };

struct ClientHandle; /* krvapi.h */

typedef struct ImageNameDescriptor {
    uint16_t kind; /* IMAGE_NAME_KRV_OBJECT or IMAGE_NAME_LOCAL_FILE */
    void* record;  /* KrvObjectRecord* or LocalFileRecord* */
} ImageNameDescriptor;

/* An object on the KRV server. The stream opens it with KrvOpenObject (objectId, password,
 * accessMode, priority, clientHandle) unless hObject is already set; in a mode that creates
 * ("w", "w!") a failed open is followed by KrvCreateObject (createParam, createOpenFlag,
 * password, clientHandle), which writes the new object's id into objectId. The stream never
 * closes the object: after GrxAccessClose the caller closes hObject with KrvCloseObject. */
typedef struct KrvObjectRecord {
    char objectId[64];                 /* zero-terminated id; a create writes the new id here */
    struct ClientHandle* clientHandle; /* from KrvClientInit */
    uint16_t createParam;              /* first argument of KrvCreateObject */
    char password[14];                 /* zero-terminated object password */
    uint16_t* hObject;                 /* the object's AccessHandleCell; null = not open yet */
    uint16_t createOpenFlag;           /* open the object after creating it (non-zero) */
    uint8_t accessMode;                /* KRV_MODE_READ or KRV_MODE_READ_WRITE */
    uint8_t priority;                  /* 1 to 3 */
    uint16_t lastStatus;               /* KRV status of the stream's last call (0 = success) */
} KrvObjectRecord;

/* A local file. hFile 0 or more: a file descriptor the caller has open, used as it is; negative:
 * the stream opens path with the open mode's access (created when missing where the mode creates;
 * an existing file is never cut). The stream closes the descriptor when the accessor is closed,
 * also one the caller opened, and leaves -1 in hFile. */
typedef struct LocalFileRecord {
    int16_t hFile;
    char path[256];   /* zero-terminated */
    uint8_t ofs[136]; /* the caller's open-file structure, kept as it is */
} LocalFileRecord;

/* ---- Library and formats ---------------------------------------------------------------- */

/* Builds the conversion tables and registers the built-in formats; call it first. */
GrxStatus GrxInit(void);
/* A list of every registered format (names copied); free each name and the list with GrxDelete. */
GrxStatus GrxGetFormatList(FormatInfo** list, int16_t* count);
/* Adds a format served by the caller's table of entry points (copied); probe may be null. */
GrxStatus GrxRegisterNewFormat(FormatInfo info, const DllFormatTable* table, GrxProbeFunction probe);
/* Opens an existing image file, recognised by its first bytes. The handle is stored whatever the
 * status; close a non-null handle with GrxAccessClose. When a format was recognised, found
 * receives its flags and a copy of its name, also when opening then failed: set found->name to
 * null before the call and free a non-null name with GrxDelete afterwards. */
GrxStatus GrxAccessImage(const char* path, const char* mode, FormatInfo* found, AccessorHandle* handle);
/* Opens or creates an image in the format named by its keyword (case-sensitive). name is a path,
 * an ImageNameDescriptor (cast to const char*) or what the format expects (DYNDLL: a library
 * name). The handle is stored whatever the status; close a non-null handle with GrxAccessClose. */
GrxStatus GrxAccessFormat(const char* format, const char* name, const char* mode, AccessorHandle* handle);
/* The library's constant version text (not to be freed). */
const char* GrxVersion(void);
/* Frees a block the library handed to the caller; null is ignored. Returns 0. */
GrxStatus GrxDelete(void* block);

/* ---- Accessors: each forwards to the accessor's operation of the same name ---------------- */

GrxStatus GrxAccessSync(AccessorHandle accessor);
/* Syncs, then destroys the accessor; answers the sync's status. */
GrxStatus GrxAccessClose(AccessorHandle accessor);
GrxStatus GrxAccessGetCount(AccessorHandle accessor, int16_t* count);
GrxStatus GrxAccessSelectSubImage(AccessorHandle accessor, int16_t index, const char* text);
GrxStatus GrxAccessSetPixelType(AccessorHandle accessor, const char* keyword);
/* Points *keyword at the accessor's constant keyword text. */
GrxStatus GrxAccessGetPixelType(AccessorHandle accessor, const char** keyword);
GrxStatus GrxAccessSetDepth(AccessorHandle accessor, int16_t depth);
GrxStatus GrxAccessGetDepth(AccessorHandle accessor, int16_t* depth);
GrxStatus GrxAccessGetSize(AccessorHandle accessor, int16_t* width, int16_t* height);
GrxStatus GrxAccessSetComponentMask(AccessorHandle accessor, uint32_t mask);
GrxStatus GrxAccessGetComponentMask(AccessorHandle accessor, uint32_t* mask);
GrxStatus GrxAccessSetPixelLayout(AccessorHandle accessor, int16_t pixelStride, int16_t sampleStride);
GrxStatus GrxAccessGetPixelLayout(AccessorHandle accessor, int16_t* pixelStride, int16_t* sampleStride);
GrxStatus GrxAccessGetResolution(AccessorHandle accessor, int16_t unit, uint16_t* horizontal, uint16_t* vertical);
GrxStatus GrxAccessSetHResolution(AccessorHandle accessor, uint16_t value, int16_t unit);
GrxStatus GrxAccessSetVResolution(AccessorHandle accessor, uint16_t value, int16_t unit);
GrxStatus GrxAccessGetIdealBlockSize(AccessorHandle accessor, int16_t* width, int16_t* height);
/* GRX_ERR_RANGE when the row is longer than 32767 bytes. */
GrxStatus GrxAccessGetBytesPerRow(AccessorHandle accessor, int16_t width, int16_t* bytes);
GrxStatus GrxAccessGetRect(AccessorHandle accessor, GrxRect rect, void* buffer, int16_t bytesPerBufferRow,
                           int16_t firstBufferColumn, int16_t firstBufferRow);
GrxStatus GrxAccessPutRect(AccessorHandle accessor, GrxRect rect, const void* buffer, int16_t bytesPerBufferRow,
                           int16_t firstBufferColumn, int16_t firstBufferRow);
GrxStatus GrxAccessGetColorMapSize(AccessorHandle accessor, int16_t* count);
/* Counts below 0 are taken as 0 here and in every export that takes a count. */
GrxStatus GrxAccessGetColorMap(AccessorHandle accessor, ColorEntry* entries, int16_t n);
GrxStatus GrxAccessSetColorMap(AccessorHandle accessor, const ColorEntry* entries, int16_t n);
GrxStatus GrxAccessInsertSubImage(AccessorHandle accessor, int16_t index, int16_t width, int16_t height,
                                  const char* keyword, int16_t depth, const char* text);
GrxStatus GrxAccessRemoveSubImage(AccessorHandle accessor, int16_t index);
GrxStatus GrxAccessSetProgressCheck(AccessorHandle accessor, ProgressCheck check);
/* The list is a copy; free it with GrxDelete. */
GrxStatus GrxAccessGetTagList(AccessorHandle accessor, int16_t** list, int16_t* count);
GrxStatus GrxAccessGetTag(AccessorHandle accessor, int16_t tag, void* value);
GrxStatus GrxAccessSetTag(AccessorHandle accessor, int16_t tag, void* value);
GrxStatus GrxAccessGetRawData(AccessorHandle accessor, void* buffer, int32_t offset, int32_t* count);
GrxStatus GrxAccessPutRawData(AccessorHandle accessor, const void* buffer, int32_t count);

/* ---- Images ------------------------------------------------------------------------------ */

/* Creating functions store the new handle even when they fail (destroy it then). */
GrxStatus GrxReadSubImage(AccessorHandle accessor, ImageHandle* image);
GrxStatus GrxCreateTemplate(const char* keyword, int16_t depth, int16_t width, int16_t height, int16_t components,
                            int16_t layout, int16_t unused1, int16_t unused2, ImageHandle* image);
/* As GrxCreateTemplate with the caller's block size (0 and 0: automatic). */
GrxStatus SMOKECREATETEMPLATE(const char* keyword, int16_t depth, int16_t width, int16_t height, int16_t components,
                              int16_t layout, int16_t blockWidth, int16_t blockHeight, ImageHandle* image);
GrxStatus GrxCloneTemplate(ImageHandle model, ImageHandle* image);
GrxStatus GrxDestroyImage(ImageHandle image);
GrxStatus GrxWriteSubImage(ImageHandle image, AccessorHandle accessor, int16_t x, int16_t y);
GrxStatus GrxDetach(ImageHandle image);
GrxStatus GrxGetImageSize(ImageHandle image, int16_t* width, int16_t* height);
GrxStatus GrxGetPixelType(ImageHandle image, const char** keyword);
GrxStatus GrxGetImageDepth(ImageHandle image, int16_t* depth);
GrxStatus GrxGetMemoryLayout(ImageHandle image, int16_t* components, int16_t* layout);
GrxStatus SMOKEGETBLOCKING(ImageHandle image, int16_t* blockWidth, int16_t* blockHeight);
GrxStatus GrxSetProgressCheck(ImageHandle image, ProgressCheck check);
GrxStatus GrxSetDitherXY(ImageHandle image, int16_t x, int16_t y);

/* ---- Regions and the region of interest ------------------------------------------------- */

/* A new region holding a copy of the image's region of interest; destroy it with GrxDestroyRegion. */
GrxStatus GrxGetRegionOfInterest(ImageHandle image, RegionHandle* region);
GrxStatus GrxSetRegionOfInterest(ImageHandle image, RegionHandle region);
GrxStatus GrxCreateSimpleRegion(GrxRect rect, RegionHandle* region);
GrxStatus GrxSetRegionRect(RegionHandle region, GrxRect rect);
GrxStatus GrxDestroyRegion(RegionHandle region);
GrxStatus SMOKEREGIONRESET(RegionHandle region);
GrxStatus SMOKEREGIONGETNEXTRECT(RegionHandle region, GrxRect* rect);
GrxStatus GrxSetRoiPolicy(int16_t rasterOperation);
GrxStatus SMOKEGETROIPOLICY(int16_t* rasterOperation);

/* ---- Pixels and raw data ------------------------------------------------------------------ */

GrxStatus GrxGetPixel(ImageHandle image, int16_t x, int16_t y, uint32_t* value);
GrxStatus GrxPutPixel(ImageHandle image, int16_t x, int16_t y, uint32_t value);
GrxStatus GrxCopyRawData(ImageHandle image, GrxRect rect, void* buffer, int16_t bytesPerBufferRow);
/* Note: the buffer comes first. */
GrxStatus GrxPasteRawData(const void* buffer, ImageHandle image, GrxRect rect, int16_t bytesPerBufferRow,
                          int16_t rasterOperation);

/* ---- Image to image: source first, destination second ------------------------------------- */

GrxStatus GrxCopyImage(ImageHandle source, ImageHandle destination, int16_t rasterOperation, int16_t x, int16_t y);
GrxStatus GrxConvert(ImageHandle source, ImageHandle destination, int16_t x, int16_t y);
GrxStatus GrxRemap(ImageHandle source, ImageHandle destination, int16_t orientation, int16_t x, int16_t y);
GrxStatus GrxScale(ImageHandle source, ImageHandle destination, int16_t xNumerator, int16_t xDenominator,
                   int16_t yNumerator, int16_t yDenominator, int16_t x, int16_t y);
GrxStatus GrxAffineTransform(ImageHandle source, ImageHandle destination, AffineMatrix matrix);
GrxStatus GrxRotate(ImageHandle source, ImageHandle destination, int16_t turnNumerator, int16_t turnDenominator,
                    int16_t x, int16_t y);
GrxStatus GrxDeskew(ImageHandle source, ImageHandle destination, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    int16_t x, int16_t y);
GrxStatus GrxConvolve(ImageHandle source, ImageHandle destination, KernelHandle kernel, int16_t x, int16_t y);
GrxStatus GrxSmooth(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y);
GrxStatus GrxSharpen(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y);
GrxStatus GrxEnhanceEdges(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y);
GrxStatus GrxDespeckle(ImageHandle source, ImageHandle destination, int16_t strength, int16_t x, int16_t y);
GrxStatus GrxApplyTonalMap(ImageHandle source, ImageHandle destination, TonalmapHandle map, int16_t x, int16_t y);

/* ---- Conversion settings (global) ---------------------------------------------------------- */

/* method 0: threshold at parameter (initially 0 and 127); any other method: error diffusion. */
GrxStatus GrxSetBitonalConversionMethod(int16_t method, int16_t parameter);
/* 0: ordered dither into the common colour map (initially); 1: error diffusion. */
GrxStatus GrxSetRgbPaletteConversionMethod(int16_t method);

/* ---- Kernels ------------------------------------------------------------------------------ */

GrxStatus GrxCreateKernel(int16_t rows, int16_t columns, int16_t planes, int16_t divisor, const int16_t* coefficients,
                          int16_t threshold, KernelHandle* kernel);
GrxStatus GrxDestroyKernel(KernelHandle kernel);

/* ---- Colour maps and tone ------------------------------------------------------------------ */

GrxStatus GrxGetColorMapSize(ImageHandle image, int16_t* count);
GrxStatus GrxGetColorMap(ImageHandle image, ColorEntry* entries, int16_t n);
GrxStatus GrxSetColorMap(ImageHandle image, const ColorEntry* entries, int16_t n);
GrxStatus GrxGetOptimizedColorMap(ImageHandle image, ColorEntry* entries, int16_t* n);
GrxStatus GrxGetCommonColorMapSize(int16_t* count);
GrxStatus GrxGetCommonColorMap(ColorEntry* entries, int16_t n);
GrxStatus GrxGetTone(ImageHandle image, int16_t* midTone, int16_t* toneRange);

/* ---- Tonal maps ---------------------------------------------------------------------------- */

GrxStatus GrxCreateLinearTonalMap(int16_t slope, int16_t offset, int16_t divisor, TonalmapHandle* map);
GrxStatus GrxSetTonalMap(TonalmapHandle map, const uint8_t* bytes, int16_t n);
GrxStatus GrxGetTonalMapSize(TonalmapHandle map, int16_t* count);
GrxStatus GrxGetTonalMap(TonalmapHandle map, uint8_t* bytes, int16_t n);
GrxStatus GrxDestroyTonalMap(TonalmapHandle map);

/* ---- Block cache --------------------------------------------------------------------------- */

GrxStatus GrxSetCacheSize(int32_t kilobytes);
GrxStatus GrxGetCacheInfo(int32_t* kilobytes, int16_t* blockCount);

/* ---- TIFF format tags (GrxAccessGetTag / GrxAccessSetTag on a "TIFF" accessor) ---------- */

/* Numbers 1 to 32 are the toolkit's own tags, each a record passed by pointer; larger numbers are
 * TIFF tags (a 32-bit value, or a pointer to a copy of texts and arrays, freed with GrxDelete).
 * Texts handed out are copies freed with GrxDelete; a null text is "none". */
#define TT_POSITION 1         /* TiffPositionTag: XPosition, YPosition */
#define TT_DOCUMENT 2         /* TiffDocumentTag: DocumentName, page count of PageNumber */
#define TT_DESCRIPTION 3      /* TiffDescriptionTag */
#define TT_SOURCE 4           /* TiffSourceTag */
#define TT_FIXED_PAIR 5       /* TiffFixedPairTag: always {0, 1} */
#define TT_FIXED_16 6         /* int16_t: always 16 */
#define TT_COMPRESSION 9      /* TiffCompressionTag */
#define TT_INVERT 13          /* set only: swaps WhiteIsZero and BlackIsZero */
#define TT_PAGE_NAME 26       /* TiffPageNameTag: PageName, page number of PageNumber */
#define TT_PRIVATE 31         /* TiffPrivateTag: one tag above 532; values handed out: GrxDelete */
#define TT_MOVE_SUBIMAGES 32  /* TiffMoveTag: set only */

/* Compression codes of TiffCompressionTag; option 2 with TC_T4 is two-dimensional coding. */
#define TC_T4 0
#define TC_T6 1
#define TC_LZW 2
#define TC_PACKBITS 4
#define TC_MH 8
#define TC_NONE 0x4000

typedef struct TiffPositionTag { int16_t x, y; } TiffPositionTag;
typedef struct TiffDocumentTag { char* name; int16_t pageCount; } TiffDocumentTag;
typedef struct TiffDescriptionTag { char* description; char* software; char* artist; char* dateTime; } TiffDescriptionTag;
typedef struct TiffSourceTag { char* hostComputer; char* make; char* model; } TiffSourceTag;
typedef struct TiffFixedPairTag { int32_t first, second; } TiffFixedPairTag;
typedef struct TiffCompressionTag { uint16_t code, option; } TiffCompressionTag;
typedef struct TiffPageNameTag { char* name; int16_t pageNumber; } TiffPageNameTag;
typedef struct TiffPrivateTag { uint16_t tag, type; uint32_t count; void* values; } TiffPrivateTag;
typedef struct TiffMoveTag { int16_t from, to, count; } TiffMoveTag;

/* ---- GIF format tags (GrxAccessGetTag / GrxAccessSetTag on a "GIF" accessor) ---------------- */

/* TT_POSITION (TiffPositionTag) is the image's left and top offset; tag 6 answers the int16_t 32. */
#define GT_SCREEN 7  /* GifScreenTag: logical screen size and background colour index */
#define GT_ASPECT 8  /* GifAspectTag: pixel aspect; {64, 64} when the file does not give one */

typedef struct GifScreenTag { int16_t width, height, background; } GifScreenTag;
typedef struct GifAspectTag { int32_t numerator; int16_t denominator; } GifAspectTag;

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_GRX_H */
