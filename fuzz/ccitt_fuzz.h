// Driver shared by the CCITT decoder fuzz targets. The first bytes choose the row width, the
// options, the fill order, the chunk of rows per decode and whether decoding begins with
// startDecode or restartDecode; the rest is the coded data.
//
// Checks: decode answers whole rows within the count asked for (or -1), never writes outside
// the row buffer, and whatever rows came re-encode to data that decodes to the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "source/grx/codecs/g3.h"
#include "source/grx/codecs/g4.h"
#include "tests/grx/helpers/memory_stream.h"

namespace ccittfuzz {

inline std::unique_ptr<grx::G3Compressor> makeCodec(grx::RWStream* s, const grx::CcittParams& p) {
    if (p.mode == grx::CCITT_MODE_1D) return std::make_unique<grx::G3Compressor>(s, &p);
    return std::make_unique<grx::G4Compressor>(s, &p);
}

// Decodes rows of the data in chunks; all rows that came, in order.
inline std::vector<std::uint8_t> decodeRows(const std::vector<std::uint8_t>& data, const grx::CcittParams& p,
                                            int chunkRows, bool restart) {
    testsupport::MemoryStream stream(data);
    auto codec = makeCodec(&stream, p);
    const std::int32_t rowBytes = (p.width + 7) / 8;
    std::vector<std::uint8_t> rows;
    if ((restart ? codec->restartDecode(0) : codec->startDecode()) != 0) return rows;
    for (int chunk = 0; chunk * chunkRows < p.rows; ++chunk) {
        if (chunk > 0 && codec->startDecode() != 0) break;
        const std::int32_t want = rowBytes * chunkRows;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(want));
        std::int32_t got = codec->decode(buffer.data(), want);
        if (got == -1) break;
        if (got < 0 || got > want || got % rowBytes != 0) std::abort();
        rows.insert(rows.end(), buffer.begin(), buffer.begin() + got);
        if (got < want) break;
    }
    return rows;
}

inline std::vector<std::uint8_t> encodeRows(const std::vector<std::uint8_t>& rows, const grx::CcittParams& p) {
    testsupport::MemoryStream stream;
    {
        auto codec = makeCodec(&stream, p);
        const std::int32_t rowBytes = (p.width + 7) / 8;
        if (codec->startEncode() != 0) std::abort();
        for (std::size_t at = 0; at < rows.size(); at += static_cast<std::size_t>(rowBytes))
            if (codec->encode(rows.data() + at, rowBytes) != rowBytes) std::abort();
        if (codec->endEncode() < 0) std::abort();
    }
    return stream.bytes();
}

inline int run(const std::uint8_t* data, std::size_t size, const std::uint16_t* modes, int modeCount) {
    if (size < 6) return 0;
    grx::CcittParams p{};
    p.width = static_cast<std::uint16_t>(1 + ((data[0] | data[1] << 8) % 2500));
    p.mode = modes[data[2] % modeCount];
    p.options = data[3] & 0x0F;
    p.K = static_cast<std::uint16_t>(data[4] % 6);
    p.fillOrderReversed = data[5] & 1;
    const int chunkRows = 1 + (data[5] >> 1) % 8;
    const bool restart = data[5] & 0x80;
    if (p.mode == grx::CCITT_MODE_T4_2D) p.options |= grx::CCITT_EOL;
    if (p.mode == grx::CCITT_MODE_T6) p.options &= static_cast<std::uint16_t>(~grx::CCITT_EOL);
    p.rows = 64;
    std::vector<std::uint8_t> coded(data + 6, data + size);

    std::vector<std::uint8_t> rows = decodeRows(coded, p, chunkRows, restart);
    if (rows.empty()) return 0;
    // Rows as they came, re-encoded, decode to themselves (padding bits are never set).
    grx::CcittParams again = p;
    again.rows = static_cast<std::uint16_t>(rows.size() / static_cast<std::size_t>((p.width + 7) / 8));
    again.fillOrderReversed = 0;
    std::vector<std::uint8_t> back = decodeRows(encodeRows(rows, again), again, again.rows, false);
    if (back != rows) std::abort();
    return 0;
}

}  // namespace ccittfuzz
