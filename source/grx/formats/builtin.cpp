// The nine built-in formats, their recognisers and their open functions. The order of the table
// is fixed: it decides which probe is asked first and where outside formats start (position 9).
#include <cstdint>

#include "source/grx/formats/bmp/bmp_accessor.h"
#include "source/grx/formats/display/windisp.h"
#include "source/grx/formats/dynamic/dynamic_accessor.h"
#include "source/grx/formats/gif/gif_accessor.h"
#include "source/grx/formats/jfif/jfif_accessor.h"
#include "source/grx/formats/pbm/pbm_accessor.h"
#include "source/grx/formats/pcd/pcd_accessor.h"
#include "source/grx/formats/pcx/pcx_accessor.h"
#include "source/grx/formats/registry.h"
#include "source/grx/formats/tiff/tiff_accessor.h"

namespace grx {
namespace {

static constexpr const char* kModule = "init";

Status probeTiff(const char*, const char*, const std::uint8_t* h) {
    bool order = (h[0] == 'I' || h[0] == 'M') && h[1] == h[0];
    return order && (h[2] == 0x2A || h[3] == 0x2A) ? GRX_OK : GRX_ERR_FORMAT;
}

Status probeGif(const char*, const char*, const std::uint8_t* h) {
    return h[0] == 'G' && h[1] == 'I' && h[2] == 'F' ? GRX_OK : GRX_ERR_FORMAT;
}

Status probePcx(const char*, const char*, const std::uint8_t* h) {
    auto version = static_cast<std::int8_t>(h[1]);
    auto encoding = static_cast<std::int8_t>(h[2]);
    return h[0] == 0x0A && version >= 0 && version <= 6 && encoding >= 0 && encoding <= 1 ? GRX_OK : GRX_ERR_FORMAT;
}

Status probePcd(const char*, const char*, const std::uint8_t* h) {
    for (int i = 0; i < 32; ++i)
        if (h[i] != 0xFF) return GRX_ERR_FORMAT;
    return GRX_OK;
}

Status probeJfif(const char*, const char*, const std::uint8_t* h) {
    return h[0] == 0xFF && h[1] == 0xD8 ? GRX_OK : GRX_ERR_FORMAT;
}

// Only Windows bitmaps (a 40-byte info header); OS/2 bitmaps (12) are not recognised.
Status probeBmp(const char*, const char*, const std::uint8_t* h) {
    return h[0] == 'B' && h[1] == 'M' && h[14] == 40 ? GRX_OK : GRX_ERR_FORMAT;
}

Status probePbm(const char*, const char*, const std::uint8_t* h) {
    return h[0] == 'P' && h[1] >= '1' && h[1] <= '6' ? GRX_OK : GRX_ERR_FORMAT;
}

// DYNDLL and WINDISPLAY images are opened by keyword only.
Status probeNever(const char*, const char*, const std::uint8_t*) { return GRX_ERR_FORMAT; }

struct Builtin {
    const char* name;
    std::uint32_t flags;
    FormatOpenFn open;
    FormatProbeFn probe;
};

constexpr std::uint32_t kFileFormat = FMT_BUILTIN | FMT_READ | FMT_WRITE;

const Builtin kBuiltins[] = {
    {"TIFF", kFileFormat, openTiff, probeTiff},
    {"GIF", kFileFormat, openGif, probeGif},
    {"PCX", kFileFormat, openPcx, probePcx},
    {"PCD", FMT_BUILTIN | FMT_READ, openPcd, probePcd},
    {"JFIF", kFileFormat, openJfif, probeJfif},
    {"BMP", kFileFormat, openBmp, probeBmp},
    {"PBM", kFileFormat, openPbm, probePbm},
    {"DYNDLL", kFileFormat, openDynDll, probeNever},
    {"WINDISPLAY", FMT_DISPLAY | FMT_READ | FMT_WRITE, openWinDisplay, probeNever},
};

}  // namespace

Status registerBuiltinFormats() {
    for (const Builtin& b : kBuiltins) {
        FormatInfo info{};
        info.name = b.name;
        info.flags = b.flags;
        registerFormat(info, b.open, b.probe, nullptr);  // a second GrxInit finds every name taken
    }
    return GRX_OK;
}

}  // namespace grx
