/*
 * Checks the byte-level reader and writer on which the record encoding rests, using small
 * hand-written buffers. The reader takes fields in order and keeps a state that tells input that
 * is still too short from input that can never become valid. The writer fills a buffer of fixed
 * capacity, framing a payload between begin() and end().
 */
#include "storage/common/wire.h"

#include <gtest/gtest.h>

namespace {

using namespace krv::wire;

TEST(WireReader, FieldsAreLittleEndianAndCheckedAgainstWhatRemains) {
    const std::uint8_t b[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    Reader r(b, sizeof b);
    std::uint16_t a = 0;
    std::uint32_t c = 0;
    ASSERT_TRUE(r.u16(a));
    ASSERT_TRUE(r.u32(c));
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(c, 0x12345678u);
    EXPECT_FALSE(r.u16(a));  // one byte left
    EXPECT_EQ(r.state(), ReadState::needMore);
    // The failed read consumed nothing: the count stays at 2 + 4.
    EXPECT_EQ(r.consumed(), 6u);
    std::uint8_t x = 0;
    EXPECT_FALSE(r.u8(x));  // the failure sticks
}

TEST(WireReader, SignedFieldsKeepTheirSign) {
    const std::uint8_t b[] = {0xFF, 0xFF, 0xFF, 0xFF};
    Reader r(b, sizeof b);
    std::int32_t v = 0;
    ASSERT_TRUE(r.i32(v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(r.atEnd());
}

TEST(WireReader, TextsNeedTheirTerminator) {
    struct Row {
        const char* name;
        std::string bytes;
        // The width includes the terminator. Eight characters without a zero therefore exceed a
        // cap of 8, while two may still be continued.
        std::size_t width;
        bool fixed;
        ReadState want;
    } rows[] = {
        {"fixed, terminated", std::string("ab\0zz", 5), 5, true, ReadState::ok},
        {"fixed, no terminator", "abcde", 5, true, ReadState::malformed},
        {"fixed, short", std::string("ab\0", 3), 5, true, ReadState::needMore},
        {"cstr, terminated", std::string("ab\0", 3), 8, false, ReadState::ok},
        {"cstr, no terminator yet", "ab", 8, false, ReadState::needMore},
        {"cstr, over its cap", "abcdefgh", 8, false, ReadState::malformed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(row.bytes.data(), row.bytes.size());
        char out[16] = {};
        bool ok = row.fixed ? r.text(out, row.width) : r.cstr(out, row.width);
        EXPECT_EQ(ok, row.want == ReadState::ok);
        EXPECT_EQ(r.state(), row.want);
        if (ok) {
            EXPECT_STREQ(out, "ab");
        }
    }
}

TEST(WireWriter, BeginReservesTheLengthAndEndFillsIt) {
    std::uint8_t buf[16] = {};
    Writer w(buf, sizeof buf);
    w.begin(7);
    w.u16(0xBEEF);
    w.u8(1);
    ASSERT_TRUE(w.end());
    ASSERT_EQ(w.size(), 7u);
    // The number 7, then the payload length 3 filled in by end(), then 0xBEEF and 1.
    const std::uint8_t want[] = {7, 0, 3, 0, 0xEF, 0xBE, 1};
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
}

TEST(WireWriter, OverflowWritesNothingMoreAndEndFails) {
    std::uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    Writer w(buf, 5);
    w.begin(1);
    w.u16(0x1111);  // 6 bytes needed, 5 there
    EXPECT_TRUE(w.overflow());
    EXPECT_FALSE(w.end());
    // The fifth byte was free, yet it stays untouched: a field that does not fit is not written in
    // part.
    EXPECT_EQ(buf[4], 0xAA);
    EXPECT_EQ(buf[5], 0xAA);
    Writer none(buf, sizeof buf);
    EXPECT_FALSE(none.end());  // nothing begun
}

TEST(WireWriter, TextFieldsArePaddedAndCut) {
    std::uint8_t buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    Writer w(buf, sizeof buf);
    w.text("abcdefghij", 4);  // at most 3 characters and the terminator
    // A null text gives an empty field, four zeros.
    w.text(nullptr, 4);
    EXPECT_EQ(0, std::memcmp(buf, "abc\0\0\0\0\0", 8));
}

}  // namespace
