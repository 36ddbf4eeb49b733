// The raw data of reads and writes: piece sizes per transport, the SPX cut at the server's send
// units, and what a lying server or a misbehaving transport can and cannot do to the caller.
#include "storage/client/raw_data.h"

#include <gtest/gtest.h>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "tests/storage/client/fake_transport.h"

namespace {

namespace ft = faketransport;

// Each test drives the client's raw-data functions against the fake transport put in place by
// SetUp. TearDown assigns a fresh NetState to the global, so nothing bound or changed during one
// test reaches the next.
class RawData : public ::testing::Test {
protected:
    void SetUp() override { ft::install(); }
    void TearDown() override { krv::net() = krv::NetState{}; }

    // Reads count bytes into a buffer with guard bytes behind it.
    std::uint16_t read(std::uint16_t transport, std::uint16_t count) {
        // The whole buffer, guard included, is refilled on each call, so guardIntact speaks only
        // of the latest read.
        buffer.assign(std::size_t{count} + kGuard, 0xA5);
        // A marker none of the tests expects: a matching total afterwards shows that the call
        // wrote it.
        total = 0xEEEE;
        return krv::receiveReadData(1, transport, io.data(), buffer.data(), count, &total);
    }
    // Takes the same count as the read before it; a smaller one would look at bytes the read was
    // allowed to fill.
    bool guardIntact(std::uint16_t count) const {
        for (std::size_t i = count; i < buffer.size(); ++i)
            if (buffer[i] != 0xA5) return false;
        return true;
    }
    // The data offsets where pieces of the loop ended (the first piece included).
    std::vector<std::size_t> pieceEnds(std::size_t firstData) const {
        // The first request is not added up, because it also covers the two bytes of the total
        // that precede the data; the caller passes its data length instead, 532 for a 534-byte
        // receive. Later ends are sums of the sizes asked for, so they are right only where the
        // transport delivered each request in full.
        std::vector<std::size_t> ends{firstData};
        for (std::size_t i = 1; i < ft::st().asked.size(); ++i) ends.push_back(ends.back() + ft::st().asked[i]);
        return ends;
    }

    static constexpr std::size_t kGuard = 64;
    std::vector<std::uint8_t> io = std::vector<std::uint8_t>(KRV_IO_BUFFER_SIZE);
    std::vector<std::uint8_t> buffer;
    std::uint16_t total = 0;
};

TEST_F(RawData, SmallTcpReadTakesOneReceiveOfCountPlusTwo) {
    auto data = ft::pattern(100);
    ft::serveRead(100, data);
    ASSERT_EQ(read(TRANSPORT_TCPIP, 100), KRV_SUCCESS);
    EXPECT_EQ(total, 100);
    // 2 bytes of total plus 100 of data. The one-element list also shows that no second receive
    // followed.
    EXPECT_EQ(ft::st().asked, std::vector<std::uint16_t>{102});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

// The server announces 30 where 100 were asked for. That is a successful read, and the caller
// learns the real length only from total.
TEST_F(RawData, ReadAtTheEndReportsTheShorterTotal) {
    auto data = ft::pattern(30);
    ft::serveRead(30, data);
    ASSERT_EQ(read(TRANSPORT_TCPIP, 100), KRV_SUCCESS);
    EXPECT_EQ(total, 30);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

// The first receive asks for count + 2, limited by the transport: 10 gives 12, while 40000 over
// TCP gives 16386, which is 16384 of data plus the total. The counts 0xFFFE and 0xFFFF matter
// because adding 2 in 16 bits would wrap to 0 and 1.
TEST_F(RawData, FirstPieceSizeByTransportAndCount) {
    struct Row {
        const char* name;
        std::uint16_t transport, count, first;
    } rows[] = {
        {"TCP small", TRANSPORT_TCPIP, 10, 12},
        {"TCP large", TRANSPORT_TCPIP, 40000, 16386},
        {"TCP 0xFFFF", TRANSPORT_TCPIP, 0xFFFF, 16386},
        {"TCP 0xFFFE", TRANSPORT_TCPIP, 0xFFFE, 16386},
        {"pipe", TRANSPORT_NAMED_PIPE, 5000, 4080},
        {"SPX", TRANSPORT_SPX, 5000, 534},
        {"SPX 0xFFFF", TRANSPORT_SPX, 0xFFFF, 534},
        {"file pipe", TRANSPORT_FILE_PIPE, 20000, 16386},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake for each row; otherwise asked.front() would still be the first request of
        // the first row.
        ft::install();
        ft::serveRead(row.count, ft::pattern(row.count));
        ASSERT_EQ(read(row.transport, row.count), KRV_SUCCESS);
        EXPECT_EQ(ft::st().asked.front(), row.first);
        EXPECT_EQ(total, row.count);
        auto want = ft::pattern(row.count);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
        for (std::size_t i = 1; i < ft::st().asked.size(); ++i)
            EXPECT_LE(ft::st().asked[i], row.first);
    }
}

// The server's units are 16386 bytes of stream. The first one carries the 2-byte total, so it ends
// at data offset 16384, and the second ends at 16384 + 16386 = 32770. A receive must stop at those
// points even when a full packet would go further.
TEST_F(RawData, SpxPiecesEndAtTheServersSendUnits) {
    auto data = ft::pattern(40000);
    ft::serveRead(40000, data);
    ASSERT_EQ(read(TRANSPORT_SPX, 40000), KRV_SUCCESS);
    for (auto a : ft::st().asked) EXPECT_LE(a, 534);
    auto ends = pieceEnds(532);
    // Full pieces alone would end at 532, 1066 and so on to 16018, then 16552. An end at 16384 is
    // therefore possible only if a piece was shortened, here to 366 bytes.
    EXPECT_NE(std::find(ends.begin(), ends.end(), 16384u), ends.end());
    EXPECT_NE(std::find(ends.begin(), ends.end(), 32770u), ends.end());
    EXPECT_EQ(ends.back(), 40000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

// A piece that the transport cut short can leave the next piece ending right on a unit
// boundary; the piece after it must not be asked for with 0 bytes.
TEST_F(RawData, SpxPieceEndingOnABoundaryDoesNotLeadToAZeroByteReceive) {
    auto data = ft::pattern(20000);
    ft::serveRead(20000, data);
    // Cuts are positions in the stream and count the total, hence the 2 in front.
    ft::st().cuts = {2 + 16384 - 534};  // data offset 15850: the next 534 end exactly at 16384
    ASSERT_EQ(read(TRANSPORT_SPX, 20000), KRV_SUCCESS);
    for (auto a : ft::st().asked) EXPECT_GT(a, 0);
    EXPECT_EQ(total, 20000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

// The cuts deliver the low-level pieces as one byte of the total, its other byte, one byte of
// data, then the rest. The total cannot be read from the first receive, and the data must still
// land at the start of the buffer.
TEST_F(RawData, ATotalInPiecesOfOneByteIsGatheredFirst) {
    auto data = ft::pattern(50);
    ft::serveRead(50, data);
    ft::st().cuts = {1, 2, 3};
    ASSERT_EQ(read(TRANSPORT_TCPIP, 50), KRV_SUCCESS);
    EXPECT_EQ(total, 50);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_TRUE(guardIntact(50));
}

// A total above the caller's count, more data than the total announced and a received length above
// what was really placed must all end as NETWORK_FAILURE. In the third row the first receive may
// ask for 102 bytes, so 100 bytes of data can arrive although the total says 10.
TEST_F(RawData, ServerAndTransportCannotOverrunTheCallersBuffer) {
    struct Row {
        const char* name;
        std::uint16_t count, announced;
        std::size_t sent;
        bool overReport;
    } rows[] = {
        {"total above the count", 100, 1000, 1000, false},
        {"total above the count, over SPX pieces", 100, 0xFFFF, 3000, false},
        {"data past the total in the first piece", 100, 10, 100, false},
        {"transport reports more than it placed", 100, 100, 100, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ft::install();
        ft::serveRead(row.announced, ft::pattern(row.sent));
        // Set after install, which starts the fake's state afresh.
        ft::st().overReport = row.overReport;
        EXPECT_EQ(read(TRANSPORT_TCPIP, row.count), NETWORK_FAILURE);
        EXPECT_TRUE(guardIntact(row.count));
        EXPECT_EQ(ft::st().terminated, 1);
    }
}

// The failure comes after several good pieces: 40000 bytes are announced and only 20000 follow.
// Data already stored does not turn the result into a short success.
TEST_F(RawData, AFailedReceiveTerminatesTheTransport) {
    ft::serveRead(40000, ft::pattern(20000));  // the peer goes away half-way
    EXPECT_EQ(read(TRANSPORT_TCPIP, 40000), NETWORK_FAILURE);
    EXPECT_EQ(ft::st().terminated, 1);
    EXPECT_TRUE(guardIntact(40000));
}

TEST_F(RawData, WritePiecesStartAfterWhatWasSent) {
    auto data = ft::pattern(40000);
    ASSERT_EQ(krv::sendWriteData(1, data.data(), 40000), KRV_SUCCESS);
    // 16386 + 16386 + 7228 = 40000. A write has no total in front, so all of each piece is data.
    EXPECT_EQ(ft::st().offered, (std::vector<std::uint16_t>{16386, 16386, 7228}));
    EXPECT_EQ(ft::st().sentBytes, data);

    ft::install();
    ft::st().sendTakes = 1000;
    ASSERT_EQ(krv::sendWriteData(1, data.data(), 2500), KRV_SUCCESS);
    // With 1000 bytes taken per send, each call offers everything still left, starting behind the
    // bytes accepted so far and not behind the bytes offered.
    EXPECT_EQ(ft::st().offered, (std::vector<std::uint16_t>{2500, 1500, 500}));
    // The comparison runs over the length of sentBytes, since data is longer than the 2500 bytes
    // written.
    EXPECT_TRUE(std::equal(ft::st().sentBytes.begin(), ft::st().sentBytes.end(), data.begin()));
}

TEST_F(RawData, AFailedOrStalledSendEndsTheWrite) {
    auto data = ft::pattern(100);
    ft::st().failSend = true;
    EXPECT_EQ(krv::sendWriteData(1, data.data(), 100), NETWORK_FAILURE);
    EXPECT_EQ(ft::st().terminated, 1);
    // Clears failSend, so the second failure can only come from the send that accepts 0 bytes.
    ft::install();
    ft::st().sendTakes = 0;  // a transport that takes nothing would otherwise be asked for ever
    EXPECT_EQ(krv::sendWriteData(1, data.data(), 100), NETWORK_FAILURE);
}

// A record is 36 bytes, and each receive asks for all that is still missing. Three records are 108
// bytes; with cuts at 50 and 100 the requests shrink to 58 and 8. For 2000 records the first
// request stops at the 16-bit limit of 65535 and the second takes the other 6465.
TEST_F(RawData, StorageGroupNamesArriveInAnyPieces) {
    struct Row {
        const char* name;
        std::uint16_t count;
        std::size_t cutEvery;  // 0: no cuts
        std::vector<std::uint16_t> asked;
    } rows[] = {
        {"whole in one receive", 3, 0, {108}},
        {"in SPX packets", 3, 50, {108, 58, 8}},
        // 2000 records are 72000 bytes: more than one receive may ask for.
        {"more than one receive holds", 2000, 0, {0xFFFF, 72000 - 0xFFFF}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ft::install();
        const std::size_t bytes = std::size_t{row.count} * 36;
        // Four bytes more than the records need make an over-read visible: pos would then pass
        // bytes.
        ft::st().stream = ft::pattern(bytes + 4);  // the next reply's bytes follow
        if (row.cutEvery)
            for (std::size_t at = row.cutEvery; at < bytes; at += row.cutEvery) ft::st().cuts.insert(at);
        void* block = nullptr;
        ASSERT_EQ(krv::receiveStgGroupNames(1, row.count, &block), KRV_SUCCESS);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(0, std::memcmp(block, ft::st().stream.data(), bytes));
        EXPECT_EQ(ft::st().asked, row.asked);
        EXPECT_EQ(ft::st().pos, bytes) << "nothing of the next reply is taken";
        EXPECT_EQ(ft::st().terminated, 0);
        // The callee allocates the block, and on success the caller owns it and frees it with
        // GlobalFree.
        plat::GlobalFree(block);
    }
}

// Without memory the records still have to be taken off the connection, or the next reply would
// start with them. Once they are drained the connection stays up. If they are also cut short, 100
// bytes of 108, the network failure outranks the lack of memory.
TEST_F(RawData, StorageGroupNameFailures) {
    struct Row {
        const char* name;
        std::uint16_t count;
        std::size_t sent;
        bool noMemory;
        std::uint16_t want;
        int terminated;  // a failed receive leaves records on the connection: it is terminated
    } rows[] = {
        {"records cut short", 3, 100, false, NETWORK_FAILURE, 1},
        {"nothing arrives", 3, 0, false, NETWORK_FAILURE, 1},
        {"no memory: the records are read and dropped", 2000, 72000, true, KRV_NO_MEMORY, 0},
        {"no memory and the records cut short", 3, 100, true, NETWORK_FAILURE, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ft::install();
        ft::st().stream = ft::pattern(row.sent);
        if (row.noMemory) plat::failAllocation(1);
        // Starts as a non-null value, so the null check below proves that a failing call clears
        // the caller's pointer.
        void* block = reinterpret_cast<void*>(1);
        EXPECT_EQ(krv::receiveStgGroupNames(1, row.count, &block), row.want);
        // Switched off before the checks, so that no later allocation of the test is affected.
        plat::failAllocation(0);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(ft::st().terminated, row.terminated);
        if (row.want == KRV_NO_MEMORY) {
            // Success in draining is measured here: all 72000 bytes were consumed although there
            // was nowhere to keep them.
            EXPECT_EQ(ft::st().pos, row.sent);
        }
    }
}

}  // namespace
