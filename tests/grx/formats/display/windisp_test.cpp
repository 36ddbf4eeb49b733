// The window display accessor: each operation's answer, rectangles drawn at every pixel type
// (pixel for pixel, including buffers that start inside a byte or row and the origin tag), and
// TIFF pages written through the toolkit into a white window, compared with ImageMagick's
// decode. Also the page-source base.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "grx.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/kernel/memory.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "source/grx/formats/display/scan_acc.h"
#include "source/grx/formats/display/windisp.h"
#include "source/grx/frame/status.h"
#include "tests/support/process.h"

namespace {

using namespace plat;
using grx::Status;
using grx::WindowDisplayAccessor;

// Accessors take their target in the name argument: the handle is the pointer's value, not text
// behind it. The result must never be dereferenced or printed as a string.
const char* nameOf(std::uint16_t handle) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(handle)); }

// Gives each test a white 16 x 8 drawing surface in memory. White matters because 1-bit drawing
// inverts what is already there, so black comes out only over white.
class WinDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        dc_ = CreateCompatibleDC(0);
        // 24 bits a pixel lets GetPixel return the exact colour drawn, with no rounding to a
        // palette or a shallower depth.
        bm_ = CreateBitmap(16, 8, 1, 24, nullptr);
        SelectObject(dc_, bm_);
        RECT all{0, 0, 16, 8};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override {
        // The DC goes first because GDI does not delete a bitmap that is still selected into one,
        // and SetUp keeps no former bitmap to select back. Only then can the leak check expect an
        // empty list.
        DeleteDC(dc_);
        DeleteObject(bm_);
        EXPECT_TRUE(test::gdiLeaks().empty());
        test::resetGdi();
    }
    COLORREF at(int x, int y) { return GetPixel(dc_, x, y); }
    HDC dc_ = 0;
    HBITMAP bm_ = 0;
};

TEST_F(WinDisplay, OperationsAnswerAsADeviceDoes) {
    Status status = -1;
    // The "!" after the mode letter changes nothing that is checked here: "w!" gives code 2, just
    // as "w" does in the table below.
    WindowDisplayAccessor a(nameOf(dc_), "w!", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a.target(), dc_);
    EXPECT_EQ(a.modeCode(), 2);
    // "rw" has its own code, 4, and not the sum of 1 and 2. A letter outside the known modes gives
    // 0 and not a refusal.
    for (auto [mode, code] : {std::pair{"r", 1}, {"w", 2}, {"rw", 4}, {"a", 0}}) {
        WindowDisplayAccessor m(nameOf(dc_), mode, &status);
        EXPECT_EQ(m.modeCode(), code) << mode;
    }
    // The target is the low 16 bits of the name.
    WindowDisplayAccessor wide(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(0x12345678)), "w", &status);
    EXPECT_EQ(wide.target(), 0x5678);

    // The insert only describes the page to come. Its width, height, type and depth feed the block
    // size, row bytes and pixel type asked for below.
    ASSERT_EQ(a.insertSubImage(0, 10, 4, grx::kSingle, 8, nullptr), 0);
    std::int16_t n = -1, w = 0, h = 0;
    EXPECT_EQ(a.getCount(&n), 0);
    EXPECT_EQ(n, 0) << "inserts do not count";
    EXPECT_EQ(a.getIdealBlockSize(&w, &h), 0);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 4);
    std::int32_t bytes = 0;
    EXPECT_EQ(a.getBytesPerRow(10, &bytes), 0);
    // Ten 8-bit pixels take 10 bytes, rounded up to the next multiple of four.
    EXPECT_EQ(bytes, 12);
    const char* keyword = nullptr;
    a.getPixelType(&keyword);
    // Both sides are char pointers, so EXPECT_EQ compares addresses and not letters. The accessor
    // keeps the caller's pointer, so the text must outlive its use.
    EXPECT_EQ(keyword, grx::kSingle) << "the caller's text itself";
    // These stay unset because the calls that take them are refused and the values are never read.
    std::uint32_t mask;
    std::int16_t s1, s2;
    std::uint16_t r1, r2;
    // Type and depth are settled by insertSubImage, so the separate setters refuse even values
    // that would be drawable, such as RGB at 8 bits.
    EXPECT_EQ(a.setPixelType("RGB"), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a.setDepth(8), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a.setComponentMask(1), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a.getComponentMask(&mask), GRX_ERR_DISPLAY);
    EXPECT_EQ(a.setPixelLayout(1, 1), GRX_ERR_PIXEL_TYPE);
    EXPECT_EQ(a.getPixelLayout(&s1, &s2), GRX_ERR_DISPLAY);
    EXPECT_EQ(a.getResolution(1, &r1, &r2), GRX_ERR_FORMAT);
    EXPECT_EQ(a.setHResolution(1, 1), GRX_ERR_FORMAT);
    EXPECT_EQ(a.setVResolution(1, 1), GRX_ERR_FORMAT);
    std::uint8_t buffer[16];
    // The surface can only be written, so reading pixels back is refused even for a rectangle and
    // buffer that fit.
    EXPECT_EQ(a.getRect({0, 0, 1, 1}, buffer, 16, 0, 0), GRX_ERR_TYPE);
    EXPECT_EQ(a.removeSubImage(0), GRX_ERR_RANGE);
    EXPECT_EQ(a.getRawData(buffer, 0, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(a.putRawData(buffer, 1), GRX_ERR_OPEN);
    EXPECT_EQ(a.getColorMapSize(&n), GRX_ERR_PIXEL_TYPE) << "no map yet";
    std::int16_t* list = nullptr;
    // The list is a block allocated for the caller, who must release it with GrxDelete.
    ASSERT_EQ(a.getTagList(&list, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(list[0], TT_POSITION);
    GrxDelete(list);
    TiffPositionTag p{10, 20}, q{};
    EXPECT_EQ(a.setTag(TT_POSITION, &p), 0);
    EXPECT_EQ(a.getTag(TT_POSITION, &q), 0);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 20);
    // Position is the one tag on the list; asking for another gets a refusal of its own, not a
    // range or type error.
    EXPECT_EQ(a.getTag(TT_DOCUMENT, &q), GRX_ERR_UNSUPPORTED);

    // Bytes per row by depth, and RGB by its samples.
    struct RowCase {
        const char* type;
        int depth, width, expected;
    };
    // Padding to four bytes is not common to all types. Ten 4-bit pixels need 5 bytes and give 8,
    // and thirteen 8-bit ones give 16, but ten RGB pixels give 30 and ten 1-bit ones give 5.
    // Callers must use the answer and not assume a multiple of four.
    for (auto [type, depth, width, expected] : {RowCase{grx::kSingle, 4, 10, 8}, RowCase{grx::kSingle, 1, 10, 5},
                                                 RowCase{grx::kRgb, 8, 10, 30}, RowCase{grx::kSingle, 8, 13, 16}}) {
        // Each insert at index 0 replaces the description before it, so one accessor can serve the
        // whole table.
        a.insertSubImage(0, 1, 1, type, static_cast<std::int16_t>(depth), nullptr);
        a.getBytesPerRow(static_cast<std::int16_t>(width), &bytes);
        EXPECT_EQ(bytes, expected) << type << " " << depth;
    }
    // The insert's answer is not looked at: the unsupported depth shows up when the row size is
    // asked for.
    a.insertSubImage(0, 1, 1, grx::kSingle, 16, nullptr);
    EXPECT_EQ(a.getBytesPerRow(10, &bytes), GRX_ERR_PIXEL_TYPE);
}

TEST_F(WinDisplay, ColourMapsAreCopied) {
    Status status;
    WindowDisplayAccessor a(nameOf(dc_), "w", &status);
    ColorEntry map[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_EQ(a.setColorMap(map, 3), 0);
    // Changing the caller's array after the call must not show in the accessor. The first entry
    // read back below is still 1.
    map[0].red = 99;
    std::int16_t n = 0;
    EXPECT_EQ(a.getColorMapSize(&n), 0);
    EXPECT_EQ(n, 3);
    ColorEntry out[2] = {};
    // Asking for fewer entries than the map holds is allowed and fills just those, here 2 of 3.
    EXPECT_EQ(a.getColorMap(out, 2), 0);
    EXPECT_EQ(out[0].red, 1);
    EXPECT_EQ(out[1].blue, 6);
    // A null pointer with a count of zero drops the map. The size query then answers as it did
    // before a map was set, with an error and not a count of 0.
    EXPECT_EQ(a.setColorMap(nullptr, 0), 0);
    EXPECT_EQ(a.getColorMapSize(&n), GRX_ERR_PIXEL_TYPE) << "an empty map";
}

TEST_F(WinDisplay, BitonalRectanglesInvertAndCancel) {
    Status status;
    WindowDisplayAccessor a(nameOf(dc_), "w", &status);
    a.insertSubImage(0, 8, 2, grx::kSingle, 1, nullptr);
    // The leftmost pixel is the highest bit: 0xA5 is 1010 0101, so pixels 0, 2, 5 and 7 turn
    // black. Rows are 2 bytes apart, so the second byte of each is padding.
    const std::uint8_t rows[4] = {0xA5, 0, 0x0F, 0};  // 1 is black
    ASSERT_EQ(a.putRect({0, 0, 8, 2}, rows, 2, 0, 0), 0);
    EXPECT_EQ(at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(1, 0), RGB(255, 255, 255));
    EXPECT_EQ(at(7, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(3, 1), RGB(255, 255, 255));
    EXPECT_EQ(at(4, 1), RGB(0, 0, 0));
    // The same bits invert the same pixels again, which brings back white. A caller that repaints
    // a bitonal page must therefore clear it to white first.
    ASSERT_EQ(a.putRect({0, 0, 8, 2}, rows, 2, 0, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, y), RGB(255, 255, 255)) << "drawn twice cancels at " << x;
}

TEST_F(WinDisplay, BuffersStartingInsideAByteOrRowAndTheOrigin) {
    Status status;
    WindowDisplayAccessor a(nameOf(dc_), "w", &status);
    // Bitonal: column 3 of row 1; the 4 pixels there are 1, 0, 1, 1.
    a.insertSubImage(0, 4, 1, grx::kSingle, 1, nullptr);
    const std::uint8_t bits[4] = {0xFF, 0xFF, 0x16, 0x00};  // row 1: 0001 0110 -> from bit 3: 1 0 1 1
    // The last two arguments are the column and row in the buffer where reading starts. Row 1 at 2
    // bytes a row begins at byte 2, and three bits are then skipped. The 0xFF bytes of row 0 would
    // draw all black if the row were ignored.
    ASSERT_EQ(a.putRect({2, 0, 4, 1}, bits, 2, 3, 1), 0);
    EXPECT_EQ(at(1, 0), RGB(255, 255, 255)) << "nothing left of the rectangle";
    EXPECT_EQ(at(2, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(3, 0), RGB(255, 255, 255));
    EXPECT_EQ(at(4, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(5, 0), RGB(0, 0, 0));
    EXPECT_EQ(at(6, 0), RGB(255, 255, 255)) << "nothing right of it";
    // RGB from column 1 of row 1, moved by the origin; pure red lands as red.
    a.insertSubImage(0, 2, 1, grx::kRgb, 8, nullptr);
    // The wanted pixel starts at 1 row x 6 bytes + 1 column x 3 bytes = byte 9. The 9, 9, 9 before
    // it would show as near black if the column were ignored.
    const std::uint8_t rgb[12] = {0, 0, 0, 0, 0, 0, 9, 9, 9, 255, 0, 0};
    TiffPositionTag origin{10, 5};
    a.setTag(TT_POSITION, &origin);
    ASSERT_EQ(a.putRect({1, 1, 1, 1}, rgb, 6, 1, 1), 0);
    // Origin (10, 5) plus rectangle corner (1, 1) gives (11, 6). Pure red also catches swapped
    // samples, since Windows bitmaps store blue first and a missed swap would draw blue.
    EXPECT_EQ(at(11, 6), RGB(255, 0, 0));
    EXPECT_EQ(at(10, 6), RGB(255, 255, 255));
    EXPECT_EQ(at(12, 6), RGB(255, 255, 255));
    // A buffer row too short for the rectangle is refused.
    EXPECT_EQ(a.putRect({0, 0, 2, 1}, rgb, 5, 0, 0), GRX_ERR_RECT);
}

TEST_F(WinDisplay, GreyAndPaletteRowsDrawTheirColours) {
    Status status;
    WindowDisplayAccessor a(nameOf(dc_), "w", &status);
    a.insertSubImage(0, 4, 1, grx::kPaletteColor, 8, nullptr);
    // Index 7 lies past the three-entry map set below, to show that an index beyond the end is
    // tolerated and not read from outside the map.
    const std::uint8_t idx[4] = {0, 1, 2, 7};
    // Without a map the drawing is refused; indices are not drawn as greys instead.
    EXPECT_EQ(a.putRect({0, 0, 4, 1}, idx, 4, 0, 0), GRX_ERR_NO_COLORMAP);
    // Map components have 16 bits and the screen takes 8, so the low byte is dropped: 0x1234
    // becomes 0x12.
    const ColorEntry map[3] = {{0xFF00, 0, 0}, {0, 0xFFFF, 0}, {0x1234, 0x5678, 0x9ABC}};
    a.setColorMap(map, 3);
    ASSERT_EQ(a.putRect({0, 0, 4, 1}, idx, 4, 0, 0), 0);
    EXPECT_EQ(at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(at(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(at(2, 0), RGB(0x12, 0x56, 0x9A)) << "the high bytes";
    EXPECT_EQ(at(3, 0), RGB(0, 0, 0)) << "past the map is black";
    // 4-bit palette from an odd column.
    a.insertSubImage(0, 3, 1, grx::kPaletteColor, 4, nullptr);
    const std::uint8_t nyb[2] = {0x01, 0x20};  // pixels 0 1 2 0; from column 1: 1 2 0
    // No map is set again for this page: the earlier one outlives the new insert. Starting at
    // column 1 means starting in the low half of the first byte.
    ASSERT_EQ(a.putRect({0, 1, 3, 1}, nyb, 2, 1, 0), 0);
    EXPECT_EQ(at(0, 1), RGB(0, 255, 0));
    EXPECT_EQ(at(1, 1), RGB(0x12, 0x56, 0x9A));
    EXPECT_EQ(at(2, 1), RGB(255, 0, 0));
    // Grey: 8 bits as they stand, 4 bits on a ramp of 17 a step.
    a.insertSubImage(0, 2, 1, grx::kSingle, 8, nullptr);
    const std::uint8_t grey[2] = {0x40, 0xC8};
    ASSERT_EQ(a.putRect({0, 2, 2, 1}, grey, 2, 0, 0), 0);
    EXPECT_EQ(at(0, 2), RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(at(1, 2), RGB(0xC8, 0xC8, 0xC8));
    a.insertSubImage(0, 2, 1, grx::kSingle, 4, nullptr);
    // The high half is the left pixel: 3 x 17 = 51 and 15 x 17 = 255, so the ramp reaches full
    // white.
    const std::uint8_t grey4[1] = {0x3F};
    ASSERT_EQ(a.putRect({0, 3, 2, 1}, grey4, 1, 0, 0), 0);
    EXPECT_EQ(at(0, 3), RGB(51, 51, 51));
    EXPECT_EQ(at(1, 3), RGB(255, 255, 255));
    // Types it cannot draw.
    a.insertSubImage(0, 2, 1, grx::kPaletteColor, 1, nullptr);
    // The refusal comes from putRect. The inserts before these three draws are not checked, so a
    // caller learns of an undrawable type only when it draws.
    EXPECT_EQ(a.putRect({0, 0, 2, 1}, grey, 2, 0, 0), GRX_ERR_PIXEL_TYPE);
    a.insertSubImage(0, 2, 1, "CMYK", 8, nullptr);
    EXPECT_EQ(a.putRect({0, 0, 2, 1}, grey, 2, 0, 0), GRX_ERR_PIXEL_TYPE);
    a.insertSubImage(0, 2, 1, grx::kSingle, 2, nullptr);
    EXPECT_EQ(a.putRect({0, 0, 2, 1}, grey, 2, 0, 0), GRX_ERR_PIXEL_TYPE);
}

// The newest record of the error ring.
grx::ErrorRecord newest() {
    // The ring's index is the slot written next, so the newest record is one behind it. Adding the
    // size before taking 1 keeps the sum from going below zero: index 0 leads to the last slot.
    // Call it only after something has been recorded.
    return grx::errorRing()[(grx::errorRingIndex() + grx::kErrorRingSize - 1) % grx::kErrorRingSize];
}

TEST_F(WinDisplay, RefusalsAreRecordedAndMemoryFailuresAnswered) {
    Status status;
    WindowDisplayAccessor a(nameOf(dc_), "w", &status);
    EXPECT_EQ(a.setDepth(1), GRX_ERR_PIXEL_TYPE);
    // A refusal both returns its code and leaves a record naming the module, so callers may rely
    // on either.
    EXPECT_EQ(newest().code, GRX_ERR_PIXEL_TYPE);
    EXPECT_STREQ(newest().module, "windisp");
    std::uint16_t h, v;
    EXPECT_EQ(a.getResolution(1, &h, &v), GRX_ERR_FORMAT);
    EXPECT_EQ(newest().code, GRX_ERR_FORMAT);

    // No memory for the work block: nothing drawn, GRX_ERR_MEMORY.
    const std::uint8_t one[2] = {0x80, 0};
    a.insertSubImage(0, 1, 1, grx::kSingle, 1, nullptr);
    // The argument says which of the coming allocations fails, counted from 1. It is set again
    // before each call under test.
    plat::failAllocation(1);
    EXPECT_EQ(a.putRect({0, 0, 1, 1}, one, 2, 0, 0), GRX_ERR_MEMORY);
    EXPECT_EQ(at(0, 0), RGB(255, 255, 255));
    a.insertSubImage(0, 1, 1, grx::kRgb, 8, nullptr);
    const std::uint8_t red[3] = {255, 0, 0};
    plat::failAllocation(1);
    EXPECT_EQ(a.putRect({0, 0, 1, 1}, red, 3, 0, 0), GRX_ERR_MEMORY);
    EXPECT_EQ(at(0, 0), RGB(255, 255, 255));
    const ColorEntry map[1] = {{1, 2, 3}};
    plat::failAllocation(1);
    EXPECT_EQ(a.setColorMap(map, 1), GRX_ERR_MEMORY);
    // Setting a map takes two allocations. Failing the first and then the second covers both ways
    // out.
    plat::failAllocation(2);
    EXPECT_EQ(a.setColorMap(map, 1), GRX_ERR_MEMORY) << "the entries' block";
    std::int16_t* list = nullptr;
    std::int16_t n = 0;
    plat::failAllocation(1);
    EXPECT_EQ(a.getTagList(&list, &n), GRX_ERR_MEMORY);
    // Zero turns the failures off. The draw after it shows that the same accessor still works once
    // memory is back.
    plat::failAllocation(0);
    EXPECT_EQ(a.putRect({0, 0, 1, 1}, red, 3, 0, 0), 0);
    EXPECT_EQ(at(0, 0), RGB(255, 0, 0));
}

// A TIFF page read through the toolkit and written into "WINDISPLAY" on a white window shows what
// ImageMagick decodes from the same file.
class WinDisplayPages : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
        ASSERT_EQ(GrxInit(), 0);
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        // The default window procedure erases with this brush, which gives the white ground that
        // bitonal pages are inverted against.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "viewer";
        RegisterClass(&wc);
    }
    void TearDown() override { test::resetGdi(); }
};

TEST_F(WinDisplayPages, TiffPagesEqualImageMagicksDecode) {
    REQUIRE_TOOL("convert-im6.q16");
    testsupport::TempDir dir;
    // A picture with colour, grey steps and sharp edges, 37 x 23 (odd sizes, so rows pad).
    const std::string source = dir.file("source.ppm");
    {
        // P6 is the binary form of PPM: a text header, then three raw bytes a pixel with no
        // padding between rows.
        std::string ppm = "P6\n37 23\n255\n";
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                // The first 12 columns are full red; from there x * 7 runs from 84 to 252, so it
                // stays within a byte. The jump at column 12 is one of the sharp edges.
                ppm += static_cast<char>(x < 12 ? 255 : x * 7);
                ppm += static_cast<char>(y * 11);
                ppm += static_cast<char>((x + y) % 3 == 0 ? 0 : 200);
            }
        ASSERT_TRUE(testsupport::writeFile(source, ppm));
    }
    // Sixty colours exactly, for an 8-bit palette whose entries are the 8-bit values themselves
    // (a reduced map's averages fall between them, and its rounding is the tool's own).
    const std::string few = dir.file("few.ppm");
    {
        std::string ppm = "P6\n37 23\n255\n";
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                // Blocks 3 pixels wide and 2 high share a colour. x / 3 runs from 0 to 12 and each
                // pair of rows adds 13, so the numbers run from 0 to 155 without a gap and the
                // remainder covers all of 0 to 59.
                const int i = (x / 3 + y / 2 * 13) % 60;
                // i * 4 differs for each i and ends at 236, so red alone keeps the sixty colours
                // distinct and does not wrap.
                ppm += static_cast<char>(i * 4);
                ppm += static_cast<char>(255 - i * 3);
                ppm += static_cast<char>((i * 37) % 256);
            }
        ASSERT_TRUE(testsupport::writeFile(few, ppm));
    }
    // The name labels the trace and also builds the file names, and "palette" is compared by text
    // further down. Renaming that case would silently drop its depth check.
    struct Case {
        const char* name;
        bool fewColours;
        std::vector<std::string> options;
    } cases[] = {
        {"bitonal", false, {"-threshold", "50%", "-type", "bilevel"}},
        {"grey", false, {"-colorspace", "gray", "-type", "grayscale", "-depth", "8"}},
        {"palette", true, {"-type", "palette"}},
        // A 4-bit file: the toolkit holds its indices a byte each.
        {"palette4", false, {"-colors", "9", "-type", "palette", "-depth", "4"}},
        {"rgb", false, {"-type", "truecolor", "-depth", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tiff = dir.file(std::string(c.name) + ".tif"), ppm = dir.file(std::string(c.name) + ".ppm");
        std::vector<std::string> argv = {"convert-im6.q16", c.fewColours ? few : source};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(tiff);
        ASSERT_EQ(testsupport::run(argv).exitCode, 0);
        // The expected picture is decoded from the TIFF and not from the source, so the tool's own
        // thresholding and colour reduction appear on both sides of the comparison.
        ASSERT_EQ(testsupport::run({"convert-im6.q16", tiff, "-depth", "8", "-type", "truecolor", ppm}).exitCode, 0);
        const test::Image expected = test::load(ppm);
        ASSERT_EQ(expected.width, 37);

        // A new window for each case, since a bitonal page inverts whatever an earlier one left. A
        // popup without a border has a client area of the full 37 x 23, the size of the page.
        HWND hwnd = CreateWindow("viewer", "", WS_POPUP | WS_VISIBLE, 5, 5, 37, 23, 0, 0, 0, nullptr);
        // Paints the background now, before the page is drawn; a later erase would wipe the page
        // or leave it drawn over an unpainted ground.
        UpdateWindow(hwnd);
        FormatInfo found{};
        AccessorHandle file = nullptr, display = nullptr;
        ASSERT_EQ(GrxAccessImage(tiff.c_str(), "r", &found, &file), 0);
        // The format name is handed over as a block the caller must release. The cast only removes
        // the const that GrxDelete does not take.
        GrxDelete(const_cast<char*>(found.name));
        ASSERT_EQ(GrxAccessSelectSubImage(file, 0, nullptr), 0);
        ImageHandle image = nullptr;
        ASSERT_EQ(GrxReadSubImage(file, &image), 0);
        const char* keyword = nullptr;
        std::int16_t depth = 0, w = 0, h = 0;
        GrxGetPixelType(image, &keyword);
        GrxGetImageDepth(image, &depth);
        GrxGetImageSize(image, &w, &h);
        ASSERT_EQ(GrxAccessFormat("WINDISPLAY", nameOf(hwnd), "w", &display), 0);
        // Type and depth are passed on just as the image reports them, so the display must draw
        // what the TIFF reader delivers without a conversion between.
        ASSERT_EQ(GrxAccessInsertSubImage(display, 0, w, h, keyword, depth, nullptr), 0);
        std::int16_t count = 0;
        // An image without a map may answer with an error or with zero entries, and both skip this
        // step.
        if (GrxGetColorMapSize(image, &count) == 0 && count > 0) {
            // The map first: the write sends it only after the pixels.
            std::vector<ColorEntry> map(static_cast<std::size_t>(count));
            GrxGetColorMap(image, map.data(), count);
            GrxAccessSetColorMap(display, map.data(), count);
        }
        EXPECT_EQ(GrxWriteSubImage(image, display, 0, 0), 0) << keyword << " " << depth;
        if (std::strcmp(c.name, "palette") == 0) {
            // Makes sure this case really draws an 8-bit palette; with another depth the picture
            // could still match and the path would go untested.
            EXPECT_EQ(depth, 8);
        }
        EXPECT_TRUE(test::sameImage(test::clientImage(hwnd), expected, std::string("windisp-") + c.name))
            << keyword << " " << depth;
        // The display closes before the image is destroyed, because the window accessor holds on
        // to the keyword's address and that text was obtained from the image.
        GrxAccessClose(display);
        GrxDestroyImage(image);
        GrxAccessClose(file);
        DestroyWindow(hwnd);
    }
    // Checked once after the loop, so it covers what all five cases created, windows and accessors
    // included.
    EXPECT_TRUE(test::gdiLeaks().empty());
}

// The smallest page source: pages counted as they arrive.
class OnePageSource : public grx::ScanAccessor {
public:
    // Raises the base class's own page count, which selectSubImage checks its index against.
    void arrive() { ++count_; }
    // This and the overrides below only make the class complete. They report success and leave
    // their outputs unwritten, so the test must not read results through them; it checks the
    // functions the base itself supplies.
    Status setPixelType(const char*) override { return 0; }
    Status getPixelType(const char**) override { return 0; }
    Status setDepth(std::int16_t) override { return 0; }
    Status getDepth(std::int16_t*) override { return 0; }
    Status getSize(std::int16_t*, std::int16_t*) override { return 0; }
    Status setComponentMask(std::uint32_t) override { return 0; }
    Status getComponentMask(std::uint32_t*) override { return 0; }
    Status setPixelLayout(std::int16_t, std::int16_t) override { return 0; }
    Status getPixelLayout(std::int16_t*, std::int16_t*) override { return 0; }
    Status getResolution(std::int16_t, std::uint16_t*, std::uint16_t*) override { return 0; }
    Status setHResolution(std::uint16_t, std::int16_t) override { return 0; }
    Status setVResolution(std::uint16_t, std::int16_t) override { return 0; }
    Status getIdealBlockSize(std::int16_t*, std::int16_t*) override { return 0; }
    Status getBytesPerRow(std::int16_t, std::int32_t*) override { return 0; }
    Status getRect(GrxRect, void*, std::int32_t, std::int16_t, std::int16_t) override { return 0; }
    Status getColorMapSize(std::int16_t*) override { return 0; }
    Status getColorMap(ColorEntry*, std::int16_t) override { return 0; }
    Status getTagList(std::int16_t**, std::int16_t*) override { return 0; }
    Status getTag(std::int16_t, void*) override { return 0; }
    Status setTag(std::int16_t, void*) override { return 0; }
};

// Needed only for its address, which the test hands over and expects back. The test itself does
// not call it.
std::int16_t stopNever(std::int16_t, std::int16_t) { return 0; }

TEST(ScanAccessor, SelectsArrivedPagesAndRefusesWrites) {
    OnePageSource s;
    std::int16_t n = -1;
    EXPECT_EQ(s.syncAccessor(), 0);
    EXPECT_EQ(s.getCount(&n), 0);
    EXPECT_EQ(n, 0);
    // Before a page is selected, the current index is -1, which is not a valid page.
    EXPECT_EQ(s.current(), -1);
    // With no pages, even index 0 is out of range. The same call succeeds once a page has arrived,
    // so callers may try again later.
    EXPECT_EQ(s.selectSubImage(0, nullptr), GRX_ERR_RANGE);
    s.arrive();
    EXPECT_EQ(s.selectSubImage(0, nullptr), 0);
    EXPECT_EQ(s.current(), 0);
    EXPECT_EQ(s.selectSubImage(1, nullptr), GRX_ERR_RANGE);
    EXPECT_EQ(s.selectSubImage(-1, nullptr), GRX_ERR_RANGE);
    const std::uint8_t b[4] = {};
    // The arguments are well formed and a page is selected, so the refusal is about writing as
    // such and not about this call.
    EXPECT_EQ(s.putRect({0, 0, 1, 1}, b, 4, 0, 0), GRX_ERR_OPEN);
    EXPECT_EQ(s.setColorMap(nullptr, 0), GRX_ERR_OPEN);
    EXPECT_EQ(s.insertSubImage(0, 1, 1, "SINGLE", 1, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(s.removeSubImage(0), GRX_ERR_OPEN);
    EXPECT_EQ(s.getRawData(nullptr, 0, nullptr), GRX_ERR_OPEN);
    EXPECT_EQ(s.putRawData(b, 1), GRX_ERR_OPEN);
    EXPECT_EQ(s.setProgressCheck(stopNever), 0);
    // The callback comes back as the same function pointer, not wrapped in another.
    EXPECT_EQ(s.progressCheck(), &stopNever);
}

}  // namespace
