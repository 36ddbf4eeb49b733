#include "storage/client/raw_data.h"

#include <algorithm>
#include <cstring>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "storage/client/net_state.h"
#include "storage/common/protocol.h"
#include "storage/common/wire.h"

namespace krv {
namespace {

// One receive that must place between 1 and asked bytes; a transport that reports 0 bytes or more
// than it was asked for counts as failed, so the loops below can neither spin nor overrun.
bool receivePiece(NetConnection connection, std::uint8_t* at, std::uint16_t asked, std::uint16_t& got) {
    got = 0;
    NetStatus st = net().fn.NetReceive(connection, at, asked, &got);
    return st == 0 && got >= 1 && got <= asked;
}

}  // namespace

std::uint16_t receiveReadData(NetConnection connection, std::uint16_t transportType, std::uint8_t* ioBuffer,
                              std::uint8_t* buffer, std::uint16_t count, std::uint16_t* total) {
    const std::uint32_t piece = proto::pieceSize(transportType);
    const std::uint32_t wanted = std::uint32_t{count} + 2;
    const auto first = static_cast<std::uint16_t>(wanted > 0xFFFF ? piece : std::min(piece, wanted));
    tracef("KrvReadObject: first call to NetReceive - totalBytes=%u\n", first);

    // The first piece must hold at least the 2-byte total; a transport may deliver less, so the
    // rest of the piece is asked for until the total is whole.
    std::uint32_t inFirst = 0;
    while (inFirst < 2) {
        std::uint16_t got = 0;
        if (!receivePiece(connection, ioBuffer + inFirst, static_cast<std::uint16_t>(first - inFirst), got))
            return handleNetError(NETWORK_FAILURE);
        inFirst += got;
    }
    const std::uint16_t t = wire::getU16(ioBuffer);
    const std::uint32_t dataInFirst = inFirst - 2;
    // The server may send fewer bytes than asked, never more: a larger total or data past it would
    // run over the caller's buffer and leave the connection out of step.
    if (t > count || dataInFirst > t) return handleNetError(NETWORK_FAILURE);
    if (dataInFirst) std::memcpy(buffer, ioBuffer + 2, dataInFirst);
    *total = t;

    std::uint32_t r = dataInFirst;
    tracef("KrvReadObject: looping NetReceive - dataBytes=%u, (total to read=%u)\n", static_cast<unsigned>(r), t);
    std::uint32_t boundary = KRV_IO_BUFFER_SIZE - 2;  // the first send unit holds the total too
    while (r < t) {
        auto ask = static_cast<std::uint16_t>(std::min<std::uint32_t>(t - r, piece));
        // A piece that ended right on a unit boundary moves the boundary on; cutting there would
        // ask for 0 bytes.
        if (transportType == TRANSPORT_SPX)
            while (boundary <= r) boundary += proto::kServerSendUnit;
        tracef("ioBufBoundary=%lu, bytesReceived=%u, bytesToReadNow=%u\n", static_cast<unsigned long>(boundary),
               static_cast<unsigned>(r), ask);
        if (transportType == TRANSPORT_SPX && boundary - r < ask) {
            auto cut = static_cast<std::uint16_t>(boundary - r);
            tracef("wNumReadBytes=%u, should be %u\n", ask, cut);
            ask = cut;
            boundary += proto::kServerSendUnit;
        }
        std::uint16_t got = 0;
        if (!receivePiece(connection, buffer + r, ask, got)) return handleNetError(NETWORK_FAILURE);
        r += got;
    }
    tracef("KrvReadObject: done - wNumTotBytes=%u\n", static_cast<unsigned>(r));
    return KRV_SUCCESS;
}

std::uint16_t sendWriteData(NetConnection connection, const std::uint8_t* data, std::uint16_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        auto offer = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, KRV_IO_BUFFER_SIZE));
        std::uint16_t sent = 0;
        NetStatus st = net().fn.NetSend(connection, data + done, offer, &sent);
        if (st != 0 || sent == 0 || sent > offer) return handleNetError(NETWORK_FAILURE);
        done += sent;
    }
    return KRV_SUCCESS;
}

std::uint16_t receiveStgGroupNames(NetConnection connection, std::uint16_t c, void** block) {
    *block = nullptr;
    const std::uint32_t bytes = std::uint32_t{c} * KRV_STG_GROUP_NAME_SIZE;
    auto* b = static_cast<std::uint8_t*>(plat::GlobalAlloc(bytes));
    // Without a block the records are read all the same and dropped: left on the connection, they
    // would be taken for the next request's reply.
    std::uint8_t scrap[512];
    std::uint32_t done = 0;
    while (done < bytes) {
        const std::uint32_t room = b ? 0xFFFF : sizeof scrap;
        const auto ask = static_cast<std::uint16_t>(std::min(bytes - done, room));
        std::uint16_t got = 0;
        if (!receivePiece(connection, b ? b + done : scrap, ask, got)) {
            plat::GlobalFree(b);
            // What is left of the records would still be on the connection.
            return handleNetError(NETWORK_FAILURE);
        }
        done += got;
    }
    if (!b) return KRV_NO_MEMORY;
    *block = b;
    return KRV_SUCCESS;
}

}  // namespace krv
