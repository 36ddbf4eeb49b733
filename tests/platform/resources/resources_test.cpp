// The resource layer: the bounded reader, lookups by number and name, resource handles, strings
// and the picture decoders.
#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/resources/dib.h"
#include "platform/resources/resfile.h"
#include "tests/platform/resources/resimage.h"

namespace {

using namespace restest;
using plat::MAKEINTRESOURCE;

Bytes sampleImage() {
    // An empty entry of 32 bytes opens the image, so the first real one starts at offset 32; the
    // damage tests below count on that.
    Bytes image = emptyImage();
    addEntry(image, Id{plat::RT_RCDATA, ""}, Id{12, ""}, Bytes{1, 2, 3});
    addEntry(image, Id{plat::RT_RCDATA, ""}, Id{0, "Table"}, Bytes{4, 5});
    addEntry(image, Id{plat::RT_RCDATA, ""}, Id{0, "TABLE"}, Bytes{6});  // a later duplicate
    addEntry(image, Id{0, "CUSTOM"}, Id{7, ""}, Bytes{9, 9, 9, 9, 9});
    addEntry(image, Id{plat::RT_STRING, ""}, Id{1, ""},
             stringBlock({{2, u"Hello"}, {3, u"caf\u00e9 \u20ac \u4e2d"}, {4, u""}}));
    return image;
}

class ResourceModule : public ::testing::Test {
protected:
    void SetUp() override {
        module = plat::test::registerResourceModule(sampleImage());
        ASSERT_GE(module, 32);
    }
    void TearDown() override { plat::test::unregisterResourceModule(module); }
    plat::HINSTANCE module = 0;
};

TEST_F(ResourceModule, FindsByNumberHashNumberAndCaseBlindNameFirstMatch) {
    // Size 0 marks a row that must find nothing. "12" without the # is taken as a name, and "#12x"
    // is no number, so neither reaches entry 12.
    struct Row {
        const char* name;
        const char* type;
        std::uint32_t size;
    } rows[] = {
        {MAKEINTRESOURCE(12), MAKEINTRESOURCE(plat::RT_RCDATA), 3},
        {"#12", MAKEINTRESOURCE(plat::RT_RCDATA), 3},
        {"#12", "#10", 3},
        {"table", MAKEINTRESOURCE(plat::RT_RCDATA), 2},  // the first of two
        {"TaBlE", "#10", 2},
        {MAKEINTRESOURCE(7), "custom", 5},
        {MAKEINTRESOURCE(13), MAKEINTRESOURCE(plat::RT_RCDATA), 0},
        {MAKEINTRESOURCE(12), MAKEINTRESOURCE(plat::RT_BITMAP), 0},
        {"#12x", MAKEINTRESOURCE(plat::RT_RCDATA), 0},
        {"12", MAKEINTRESOURCE(plat::RT_RCDATA), 0},
    };
    for (const Row& r : rows) {
        // A number made by MAKEINTRESOURCE isn't a real address; printing it as a string would
        // read memory at address 12, so it is turned into text first.
        SCOPED_TRACE(plat::IS_INTRESOURCE(r.name) ? std::to_string(reinterpret_cast<std::uintptr_t>(r.name)) : r.name);
        plat::HRSRC h = plat::FindResource(module, r.name, r.type);
        if (r.size == 0) {
            EXPECT_EQ(h, 0);
            continue;
        }
        ASSERT_NE(h, 0);
        EXPECT_EQ(plat::SizeofResource(module, h), r.size);
    }
    EXPECT_EQ(plat::FindResource(module, nullptr, "#10"), 0);
    EXPECT_EQ(plat::FindResource(9999, "#12", "#10"), 0);
}

TEST_F(ResourceModule, DataIsAWritableCopyAndHandlesEndWithTheLastFree) {
    plat::HRSRC r = plat::FindResource(module, MAKEINTRESOURCE(12), MAKEINTRESOURCE(plat::RT_RCDATA));
    unsigned before = plat::test::liveResourceHandles();
    plat::HGLOBAL g = plat::LoadResource(module, r);
    ASSERT_NE(g, 0);
    // The second load hands back the same handle and counts one more use, so two frees are needed
    // before the data goes.
    EXPECT_EQ(plat::LoadResource(module, r), g);
    auto* p = static_cast<std::uint8_t*>(plat::LockResource(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    p[0] = 77;  // a program may patch what it loaded
    EXPECT_EQ(static_cast<std::uint8_t*>(plat::LockResource(g))[0], 77);
    EXPECT_TRUE(plat::UnlockResource(g));
    // FreeResource returns false on success. After the first free the data can still be locked,
    // after the second it can't, and the third reports failure with true.
    EXPECT_FALSE(plat::FreeResource(g));
    EXPECT_NE(plat::LockResource(g), nullptr);
    EXPECT_FALSE(plat::FreeResource(g));
    EXPECT_EQ(plat::LockResource(g), nullptr);
    EXPECT_TRUE(plat::FreeResource(g));
    EXPECT_EQ(plat::test::liveResourceHandles(), before);
    // A handle of the wrong module is refused.
    EXPECT_EQ(plat::LoadResource(module + 1, r), 0);
    EXPECT_EQ(plat::SizeofResource(module + 1, r), 0u);
}

TEST_F(ResourceModule, LoadStringConvertsCutsAndNeverWritesOutsideTheBuffer) {
    char buf[32];
    EXPECT_EQ(plat::LoadString(module, 2, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Hello");
    // Eight UTF-16 units become eight bytes of code page 1252: the accented e is 0xE9, the euro
    // sign is 0x80, and the Chinese character, which the code page lacks, becomes a question mark.
    EXPECT_EQ(plat::LoadString(module, 3, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "caf\xe9 \x80 ?");
    // The size counts the terminating zero: 3 leaves room for two characters, 1 for none.
    EXPECT_EQ(plat::LoadString(module, 2, buf, 3), 2);
    EXPECT_STREQ(buf, "He");
    EXPECT_EQ(plat::LoadString(module, 2, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(plat::LoadString(module, 2, buf, 0), 0);
    EXPECT_EQ(plat::LoadString(module, 2, buf, -5), 0);
    EXPECT_EQ(buf[0], 'x');
    // Ids 0 to 15 lie in block 1, where 0 and 5 are unset and 4 is empty; 16 and 40000 need blocks
    // that don't exist. The call must still clear the buffer.
    for (unsigned missing : {0u, 4u, 5u, 16u, 40000u}) {
        std::strcpy(buf, "keep");
        EXPECT_EQ(plat::LoadString(module, missing, buf, sizeof buf), 0) << missing;
        EXPECT_STREQ(buf, "");
    }
}

TEST_F(ResourceModule, TheListingShowsTheIndexInImageOrder) {
    auto list = plat::test::listResources(module);
    // The empty opening entry isn't listed, while the duplicate TABLE is, at index 2.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].type, "10");
    EXPECT_EQ(list[0].name, "12");
    EXPECT_EQ(list[1].name, "Table");
    EXPECT_EQ(list[3].type, "CUSTOM");
    EXPECT_EQ(list[4].type, "6");
}

// Damaged images, each refused whole.
TEST(ResourceReader, DamagedImagesAreRefusedWhole) {
    const Bytes good = sampleImage();
    ASSERT_TRUE(plat::res::parseImage(good.data(), good.size()));
    struct Case {
        const char* what;
        Bytes image;
    };
    std::vector<Case> cases;
    cases.push_back({"cut in a header", Bytes(good.begin(), good.begin() + 40)});
    cases.push_back({"cut in the data", Bytes(good.begin(), good.end() - 30)});
    Bytes big = good;
    // The low half of the size grows from 3 to 65535, far more than the image holds.
    big[32] = 0xFF;
    big[33] = 0xFF;  // the second entry's data size
    cases.push_back({"data beyond the end", big});
    Bytes smallHeader = good;
    // Offset 36 holds the second entry's header size, normally 32. Eight covers just the two size
    // fields and leaves no room for type and name.
    smallHeader[36] = 8;
    cases.push_back({"header too small", smallHeader});
    Bytes oddHeader = good;
    oddHeader[36] = 34;
    cases.push_back({"header size not aligned", oddHeader});
    Bytes unterminated = emptyImage();
    put32(unterminated, 0);
    put32(unterminated, 32);
    // A header of 32 bytes is 8 for the sizes and 24 for these twelve letters, so the type name
    // runs to its end without a zero.
    for (int i = 0; i < 12; ++i) put16(unterminated, 'A');
    cases.push_back({"name without terminator", unterminated});
    Bytes secondEmpty = emptyImage();
    addEntry(secondEmpty, Id{0, ""}, Id{0, ""}, {});
    cases.push_back({"an empty entry later", secondEmpty});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(plat::res::parseImage(c.image.data(), c.image.size()));
        EXPECT_EQ(plat::test::registerResourceModule(c.image), 0);
    }
    EXPECT_TRUE(plat::res::parseImage(nullptr, 0));
}

Bytes infoHeaderDib(int width, int height, int bpp, unsigned compression = 0, unsigned colours = 0) {
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));
    put16(b, 1);
    put16(b, static_cast<unsigned>(bpp));
    put32(b, compression);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, colours);
    put32(b, 0);
    // 24 bits need no palette; otherwise an explicit count wins over the full 2^bpp, which lets a
    // test ask for 17 colours at 4 bits.
    unsigned n = bpp == 24 ? 0 : colours ? colours : 1u << bpp;
    for (unsigned i = 0; i < n; ++i) put32(b, i * 0x010203u);
    // Rows are padded to 4 bytes: width 5 takes 40 bits at 8 bpp, (40 + 31) / 32 = 2 words, so 8
    // bytes.
    std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    b.resize(b.size() + stride * static_cast<std::size_t>(height), 0);
    return b;
}

TEST(DibDecoder, ReadsEachDepthAndBothHeadersAndRefusesTheRest) {
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(bpp);
        Bytes d = infoHeaderDib(5, 3, bpp);
        d[d.size() - 1] = 0xFF;  // last byte of the top row
        auto dib = plat::res::decodeDib(d.data(), d.size());
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->width, 5);
        EXPECT_EQ(dib->height, 3);
        EXPECT_EQ(dib->bitsPerPixel, bpp);
        EXPECT_EQ(dib->palette.size(), bpp == 24 ? 0u : 1u << bpp);
        EXPECT_FALSE(plat::res::decodeDib(d.data(), d.size() - 1));
    }
    // The older 12-byte header: width and height are 16-bit, here 8 x 2 at one bit, and palette
    // entries have three bytes, blue first.
    Bytes core;
    put32(core, 12);
    put16(core, 8);
    put16(core, 2);
    put16(core, 1);
    put16(core, 1);
    for (int i = 0; i < 6; ++i) core.push_back(i == 3 ? 0xFF : 0);  // two colours of three bytes
    core.insert(core.end(), {0x80, 0, 0, 0});  // the bottom row: its first pixel set
    put32(core, 0);
    auto dib = plat::res::decodeDib(core.data(), core.size());
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->palette[1], 0x0000FFu);
    EXPECT_EQ(dib->pixel(0, 0), 0u);  // the bottom row is stored first: y 0 is the top row
    EXPECT_EQ(dib->pixel(0, 1), 0x0000FFu);

    struct Bad {
        const char* what;
        Bytes d;
    } bad[] = {
        {"RLE", infoHeaderDib(4, 4, 8, 1)},
        {"16 bpp", infoHeaderDib(4, 4, 16)},
        {"zero width", infoHeaderDib(0, 4, 8)},
        {"too many colours", infoHeaderDib(4, 4, 4, 0, 17)},
        {"huge", infoHeaderDib(40000, 1, 1)},
    };
    // The pixel rows are complete, so the header alone must cause the refusal: 40000 x 1 at one
    // bit is just 5000 bytes, yet too wide.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(plat::res::decodeDib(b.d.data(), b.d.size()));
    }
    // Built with height 4 and patched afterwards, because the builder sizes the rows by the height
    // and a negative one would turn into a huge size_t.
    Bytes negative = infoHeaderDib(4, 4, 8);
    put32(negative, 0);
    negative[8] = 0xFC;
    negative[9] = negative[10] = negative[11] = 0xFF;  // height -4
    EXPECT_FALSE(plat::res::decodeDib(negative.data(), negative.size()));
}

TEST(DibDecoder, IconAndCursorGroupsGiveTheirFirstImage) {
    Bytes image = emptyImage();
    // An icon's DIB states twice its height, picture and mask together: 64 here, reported as 32
    // after decoding.
    Bytes icon = infoHeaderDib(32, 64, 4);
    icon.resize(icon.size() + 4 * 32, 0);  // the mask
    // A cursor's data starts with its hot spot, two 16-bit values, before the DIB.
    Bytes cursor{3, 0, 5, 0};
    Bytes cursorDib = infoHeaderDib(32, 64, 1);
    cursorDib.resize(cursorDib.size() + 4 * 32, 0xFF);
    cursor.insert(cursor.end(), cursorDib.begin(), cursorDib.end());
    addEntry(image, Id{plat::RT_ICON, ""}, Id{1, ""}, icon);
    addEntry(image, Id{plat::RT_CURSOR, ""}, Id{2, ""}, cursor);
    // A group holds a kind (1 icon, 2 cursor), a count and one record per image; the record's last
    // word is the number of the RT_ICON entry to load, here 1.
    Bytes iconGroup;
    put16(iconGroup, 0);
    put16(iconGroup, 1);
    put16(iconGroup, 1);
    iconGroup.insert(iconGroup.end(), {32, 32, 16, 0});
    put16(iconGroup, 1);
    put16(iconGroup, 4);
    put32(iconGroup, static_cast<std::uint32_t>(icon.size()));
    put16(iconGroup, 1);
    addEntry(image, Id{plat::RT_GROUP_ICON, ""}, Id{0, "DOC"}, iconGroup);
    // Cursor records give width and height as 16-bit words instead of single bytes, and the height
    // is again doubled.
    Bytes cursorGroup;
    put16(cursorGroup, 0);
    put16(cursorGroup, 2);
    put16(cursorGroup, 1);
    put16(cursorGroup, 32);
    put16(cursorGroup, 64);
    put16(cursorGroup, 1);
    put16(cursorGroup, 1);
    put32(cursorGroup, static_cast<std::uint32_t>(cursor.size()));
    put16(cursorGroup, 2);
    addEntry(image, Id{plat::RT_GROUP_CURSOR, ""}, Id{0, "ARROW"}, cursorGroup);
    plat::HINSTANCE m = plat::test::registerResourceModule(image);
    ASSERT_GE(m, 32);
    auto i = plat::res::loadIconGroup(m, "doc", false);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->image.width, 32);
    EXPECT_EQ(i->image.height, 32);
    EXPECT_EQ(i->image.bitsPerPixel, 4);
    // 32 rows of 32 bits, 4 bytes each, make 128.
    EXPECT_EQ(i->mask.size(), 128u);
    auto c = plat::res::loadIconGroup(m, "ARROW", true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->hotX, 3);
    EXPECT_EQ(c->hotY, 5);
    EXPECT_EQ(c->image.bitsPerPixel, 1);
    // The last argument picks cursor or icon groups; a name of the other kind isn't found.
    EXPECT_FALSE(plat::res::loadIconGroup(m, "ARROW", false));
    EXPECT_FALSE(plat::res::loadIconGroup(m, "DOC", true));
    plat::test::unregisterResourceModule(m);
}

}  // namespace
