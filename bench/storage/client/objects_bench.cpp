// The object calls over NETTCP_W against a krvserver on loopback: a megabyte written and read
// back in calls of the stream buffer's size and of the largest count, each run checked.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "krvapi.h"
#include "tests/support/krvsetup.h"

namespace {

// Runs both object benchmarks against one shared Session: data() makes the reference megabyte,
// newObject() opens a fresh object on the session's client, and writeAll() fills it in pieces. The
// write benchmark creates, checks and deletes an object in every iteration, while the read
// benchmark fills one object before timing and rewinds it for each pass.
constexpr std::size_t kObjectBytes = 1 << 20;

// One server and one log-on for the whole program.
struct Session {
    testsupport::KrvSetup setup;
    ClientHandle* client = nullptr;
    Session() {
        // The server must be up before the client can log on. A failure aborts, since no benchmark
        // can run without the session.
        if (!setup.start({}, "30") || KrvClientInit(&client) != KRV_SUCCESS) std::abort();
    }
    ~Session() {
        // The client leaves while its server is still running, the reverse of the set-up order.
        KrvClientExit(client);
        setup.finish();
    }
};
Session& session() {
    static Session s;
    return s;
}

std::vector<std::uint8_t> data() {
    std::vector<std::uint8_t> d(kObjectBytes);
    // i * 7 alone repeats every 256 bytes; the added i >> 11 changes the sequence every 2048
    // bytes, so misplaced blocks show. Byte 0 is 0, but byte 2048 is 14336 + 1, which is 1 in
    // eight bits.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    return d;
}

AccessHandleCell* newObject(char* id) {
    AccessHandleCell* cell = nullptr;
    if (KrvCreateObject(0, 1, "", session().client, id, &cell) != KRV_SUCCESS) std::abort();
    return cell;
}

void writeAll(AccessHandleCell* cell, const std::vector<std::uint8_t>& d, std::size_t piece, benchmark::State& state) {
    for (std::size_t at = 0; at < d.size(); at += piece) {
        // The count is 16 bits wide, so piece may be at most 65535. At that size the megabyte
        // takes 17 calls, the last one of 16 bytes.
        auto n = static_cast<std::uint16_t>(std::min(piece, d.size() - at));
        std::uint16_t done = 0;
        if (KrvWriteObject(cell, d.data() + at, n, &done) != KRV_SUCCESS || done != n) state.SkipWithError("write failed");
    }
}

void BM_WriteMegabyte(benchmark::State& state) {
    const auto d = data();
    const auto piece = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        char id[KRV_OBJECT_ID_SIZE];
        AccessHandleCell* cell = newObject(id);
        writeAll(cell, d, piece, state);
        std::int32_t end = 0;
        if (KrvSeekObject(cell, 0, 2, &end) != KRV_SUCCESS || end != static_cast<std::int32_t>(d.size()))
            state.SkipWithError("wrong size");
        KrvCloseObject(cell, 0);
        KrvDeleteObject(id, "");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_WriteMegabyte)->Arg(4096)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_ReadMegabyte(benchmark::State& state) {
    const auto d = data();
    const auto piece = static_cast<std::size_t>(state.range(0));
    char id[KRV_OBJECT_ID_SIZE];
    AccessHandleCell* cell = newObject(id);
    writeAll(cell, d, 65535, state);
    std::vector<std::uint8_t> back(d.size());
    for (auto _ : state) {
        std::int32_t pos = 0;
        KrvSeekObject(cell, 0, 0, &pos);
        for (std::size_t at = 0; at < back.size();) {
            auto n = static_cast<std::uint16_t>(std::min(piece, back.size() - at));
            std::uint16_t got = 0;
            // A read may return less than asked, so the loop advances by got; a zero count has to
            // end it, or it would never finish.
            if (KrvReadObject(cell, back.data() + at, n, &got) != KRV_SUCCESS || got == 0) {
                state.SkipWithError("read failed");
                break;
            }
            at += got;
        }
    }
    if (back != d) state.SkipWithError("data came back changed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
    KrvCloseObject(cell, 0);
    KrvDeleteObject(id, "");
}
BENCHMARK(BM_ReadMegabyte)->Arg(4096)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
