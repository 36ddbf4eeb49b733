// What the file-pipe, SPX and named-pipe transports share: the vadro_wc.log trace, each line led
// by the transport's prefix, and the last step of NetReceiveRpc, which places at most the caller's
// maximum.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "storage/common/reply_clamp.h"
#include "storage/common/vadro_trace.h"
#include "tests/support/process.h"

namespace {

TEST(VadroTrace, EachTransportLeadsItsLinesWithItsPrefix) {
    testsupport::TempDir dir;
    for (const char* prefix : {"(FP)", "(IPX)", "(NP)"}) {
        SCOPED_TRACE(prefix);
        const std::string path = dir.file("ombr/vadro_wc.log");
        krv::VadroTrace t(prefix);
        t.line("before it is open\n");
        ASSERT_TRUE(t.open(path)) << "the directory is made when missing";
        t.line("NetConnect\n");
        t.raw("client line\n");
        t.close();
        t.line("after it is closed\n");
        const std::string p(prefix);
        EXPECT_EQ(testsupport::readFile(path), p + "vadro_wc trace log file\n" + p + "NetConnect\nclient line\n");
    }
    // A planted link is not followed, and its target is left alone.
    ASSERT_TRUE(testsupport::writeFile(dir.file("victim"), "keep"));
    ::unlink(dir.file("ombr/vadro_wc.log").c_str());
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("ombr/vadro_wc.log").c_str()), 0);
    krv::VadroTrace t("(FP)");
    EXPECT_FALSE(t.open(dir.file("ombr/vadro_wc.log")));
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(testsupport::readFile(dir.file("victim")), "keep");
}

TEST(ReplyClamp, PlacesAtMostTheMaximumAndReportsTheCountPlaced) {
    const std::uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        std::uint16_t max;
        std::size_t available;
        std::uint16_t placed;
    } cases[] = {{4, 8, 4}, {8, 8, 8}, {100, 8, 8}, {0, 8, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        std::uint8_t buf[16];
        std::memset(buf, 0xAB, sizeof buf);
        std::uint16_t length = 99;
        EXPECT_EQ(krv::placeReplyPayload(buf, c.max, payload, c.available, &length), c.placed);
        EXPECT_EQ(length, c.placed);
        EXPECT_EQ(std::memcmp(buf, payload, c.placed), 0);
        EXPECT_EQ(buf[c.placed], 0xAB);
    }
    EXPECT_EQ(krv::placeReplyPayload(nullptr, 10, payload, 8, nullptr), 0) << "no buffer: nothing placed";
}

}  // namespace
