// The library's exports as programs see them: every name in the dynamic symbol table, and the
// export table that binding by name or ordinal goes through.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <set>
#include <string>

#include "grx.h"
#include "platform/kernel/module.h"
#include "tests/support/process.h"

namespace {

// Checks the library's exports in two independent ways against one list of names and ordinals. The
// first test loads the library and looks up each entry by name and by ordinal, expecting the same
// address from both. The second reads the dynamic symbol table with nm and looks for each name
// there. The list keeps the names as C callers write them, since the symbol table is
// case-sensitive, and the first test converts them to capitals for the export table.
struct Export {
    const char* name;  // as the caller writes it
    int ordinal;
};

// Ordinals run from 1 to 96 without a gap. Programs may bind by number alone, so an existing entry
// must keep its ordinal, and a new export belongs at the end with the counts below raised to
// match.
const Export kExports[] = {
    {"GrxAccessClose", 1},
    {"GrxAccessFormat", 2},
    {"GrxAccessGetBytesPerRow", 3},
    {"GrxAccessGetColorMap", 4},
    {"GrxAccessGetColorMapSize", 5},
    {"GrxAccessGetComponentMask", 6},
    {"GrxAccessGetCount", 7},
    {"GrxAccessGetDepth", 8},
    {"GrxAccessGetIdealBlockSize", 9},
    {"GrxAccessGetPixelLayout", 10},
    {"GrxAccessGetPixelType", 11},
    {"GrxAccessGetRect", 12},
    {"GrxAccessGetResolution", 13},
    {"GrxAccessGetSize", 14},
    {"GrxAccessGetTag", 15},
    {"GrxAccessGetTagList", 16},
    {"GrxAccessImage", 17},
    {"GrxAccessInsertSubImage", 18},
    {"GrxAccessPutRect", 19},
    {"GrxAccessRemoveSubImage", 20},
    {"GrxAccessSelectSubImage", 21},
    {"GrxAccessSetColorMap", 22},
    {"GrxAccessSetComponentMask", 23},
    {"GrxAccessSetDepth", 24},
    {"GrxAccessSetHResolution", 25},
    {"GrxAccessSetPixelLayout", 26},
    {"GrxAccessSetPixelType", 27},
    {"GrxAccessSetProgressCheck", 28},
    {"GrxAccessSetTag", 29},
    {"GrxAccessSetVResolution", 30},
    {"GrxAccessSync", 31},
    {"GrxAffineTransform", 32},
    {"GrxApplyTonalMap", 33},
    {"GrxCloneTemplate", 34},
    {"GrxConvert", 35},
    {"GrxConvolve", 36},
    {"GrxCopyImage", 37},
    {"GrxCopyRawData", 38},
    {"GrxCreateKernel", 39},
    {"GrxCreateLinearTonalMap", 40},
    {"GrxCreateSimpleRegion", 41},
    {"GrxCreateTemplate", 42},
    {"GrxDelete", 43},
    {"GrxDeskew", 44},
    {"GrxDespeckle", 45},
    {"GrxDestroyImage", 46},
    {"GrxDestroyKernel", 47},
    {"GrxDestroyRegion", 48},
    {"GrxDestroyTonalMap", 49},
    {"GrxDetach", 50},
    {"GrxEnhanceEdges", 51},
    {"GrxGetColorMap", 52},
    {"GrxGetColorMapSize", 53},
    {"GrxGetFormatList", 54},
    {"GrxGetImageDepth", 55},
    {"GrxGetImageSize", 56},
    {"GrxGetMemoryLayout", 57},
    {"GrxGetPixel", 58},
    {"GrxGetPixelType", 59},
    {"GrxGetRegionOfInterest", 60},
    {"GrxGetTonalMap", 61},
    {"GrxGetTonalMapSize", 62},
    {"GrxGetTone", 63},
    {"GrxInit", 64},
    {"GrxPasteRawData", 65},
    {"GrxPutPixel", 66},
    {"GrxReadSubImage", 67},
    {"GrxRegisterNewFormat", 68},
    {"GrxRemap", 69},
    {"GrxRotate", 70},
    {"GrxScale", 71},
    {"GrxSetBitonalConversionMethod", 72},
    {"GrxSetColorMap", 73},
    {"GrxSetRoiPolicy", 74},
    {"GrxSetRegionOfInterest", 75},
    {"GrxSetRegionRect", 76},
    {"GrxSetTonalMap", 77},
    {"GrxSharpen", 78},
    {"GrxSmooth", 79},
    {"GrxWriteSubImage", 80},
    {"GrxSetCacheSize", 81},
    {"GrxGetCacheInfo", 82},
    {"GrxGetCommonColorMapSize", 83},
    {"GrxGetCommonColorMap", 84},
    {"GrxVersion", 85},
    {"SMOKEREGIONRESET", 86},
    {"SMOKEREGIONGETNEXTRECT", 87},
    {"SMOKEGETROIPOLICY", 88},
    {"SMOKEGETBLOCKING", 89},
    {"SMOKECREATETEMPLATE", 90},
    {"GrxSetProgressCheck", 91},
    {"GrxSetRgbPaletteConversionMethod", 92},
    {"GrxGetOptimizedColorMap", 93},
    {"GrxSetDitherXY", 94},
    {"GrxAccessGetRawData", 95},
    {"GrxAccessPutRawData", 96}};

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(ExportTable, TableHoldsEveryNameOnceWithItsOrdinal) {
    ASSERT_EQ(std::size(kExports), 96u);
    plat::HINSTANCE grx = plat::LoadLibrary("GRX.DLL");
    // Handles below 32 are load error codes, so a null check would not catch a failed load.
    ASSERT_GE(grx, 32) << "libgrx.so not found in " << plat::libraryDirectory();
    // A set drops duplicates, so its size reaches 96 only if no ordinal is listed twice.
    std::set<int> ordinals;
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        ordinals.insert(e.ordinal);
        plat::FARPROC byName = plat::GetProcAddress(grx, upper(e.name).c_str());
        ASSERT_NE(byName, nullptr);
        // Two non-null results would not be enough: equal addresses prove that the name and the
        // ordinal lead to the same entry.
        EXPECT_EQ(byName, plat::GetProcAddressByOrdinal(grx, static_cast<std::uint16_t>(e.ordinal)));
    }
    EXPECT_EQ(ordinals.size(), 96u);
    // The numbers just outside the range, 97 and 0, must give null, so the table neither runs on
    // past its end nor starts early.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(grx, 97), nullptr);
    EXPECT_EQ(plat::GetProcAddressByOrdinal(grx, 0), nullptr);

    // The table is the library's own: binding by name reaches the functions this program links.
    EXPECT_EQ(reinterpret_cast<void*>(plat::GetProcAddress(grx, "GRXVERSION")), reinterpret_cast<void*>(&GrxVersion));
    EXPECT_EQ(reinterpret_cast<void*>(plat::GetProcAddressByOrdinal(grx, 64)), reinterpret_cast<void*>(&GrxInit));
    plat::FreeLibrary(grx);
}

TEST(ExportTable, DynamicSymbolsListEveryName) {
    REQUIRE_TOOL("nm");
    // Limits nm to dynamic symbols that the library defines itself, so names it merely imports
    // cannot satisfy the check.
    auto result = testsupport::run({"nm", "-D", "--defined-only", std::string(OMBREL_BINARY_DIR) + "/lib/libgrx.so"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> defined;
    std::size_t start = 0;
    while (start < result.out.size()) {
        std::size_t end = result.out.find('\n', start);
        // Output whose last line lacks a newline still yields that line, and the step past the end
        // then stops the loop.
        if (end == std::string::npos) end = result.out.size();
        std::string line = result.out.substr(start, end - start);
        std::size_t space = line.rfind(' ');
        // A line looks like "0000000000001234 T GrxInit": the name follows the last space and the
        // type letter stands just before it. Capital T marks a global symbol in the code section,
        // so data and local symbols are left out. Requiring space >= 2 keeps the index in range on
        // short lines.
        if (space != std::string::npos && space >= 2 && line[space - 1] == 'T') defined.insert(line.substr(space + 1));
        start = end + 1;
    }
    // Compared in the exact spelling, unlike the lookup above, because the dynamic linker matches
    // names by case.
    for (const Export& e : kExports) EXPECT_TRUE(defined.count(e.name)) << e.name;
}

}  // namespace
