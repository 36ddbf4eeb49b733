// The SPX carrier: one connection of the NetWare stand-in (platform/netware); a unit travels as
// packets of at most 534 data bytes.
//
// A request arrives as its 4-byte header in a packet of its own, then its payload in packets; a
// write's raw data follows in packets. A reply goes out as its header in one packet and its
// payload in the packets after it (the client's receive takes one packet at a time, and gathers
// a payload from the packets that follow). The raw data after the header of a read reply, and
// the storage-group records after their count, are cut into packets of 534 bytes; each unit of
// read data the session hands over (16386 bytes, 30 x 534 + 366) ends in a packet of its own,
// so the client's pieces, cut at the unit boundaries, always meet whole packets.
#include "tools/krvserver/spx_carrier.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/netware/netware.h"
#include "storage/common/protocol.h"
#include "storage/common/wire.h"

namespace krvserver {
namespace {

namespace nw = plat::nw;
constexpr int kSliceMs = 100;  // every wait looks at the stop flag this often
constexpr auto kSplitPause = std::chrono::milliseconds(150);

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

class SpxCarrier : public Carrier {
public:
    SpxCarrier(Server& server, nw::SpxPeer peer) : srv_(server), peer_(std::move(peer)) {}

    Next nextRequest(std::uint8_t header[4], Bytes& payload, int timeoutMs) override {
        rawFollows_ = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            if (inbox_.size() >= 4) {
                const std::size_t length = krv::wire::getU16(inbox_.data() + 2);
                // A payload that no client can send means we have lost step with the peer.
                if (length > krv::proto::kRequestPayloadMax) return Next::gone;
                if (inbox_.size() >= 4 + length) {
                    std::memcpy(header, inbox_.data(), 4);
                    payload.assign(inbox_.begin() + 4, inbox_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
                    taken_ = 4 + length;
                    lastCode_ = krv::wire::getU16(header);
                    return Next::request;
                }
            }
            int slice = kSliceMs;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
                if (left <= 0) return Next::idle;
                slice = static_cast<int>(std::min<long long>(left, kSliceMs));
            }
            if (!receivePacket(slice)) return Next::gone;
        }
    }

    void take() override {
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, inbox_.size())));
        taken_ = 0;
    }

    bool receiveRaw(std::uint8_t* data, std::size_t n) override {
        while (inbox_.size() < n)
            if (!receivePacket(kSliceMs)) return false;
        std::memcpy(data, inbox_.data(), n);
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }

    bool send(const std::uint8_t* data, std::size_t n, bool split) override {
        std::size_t at = 0;
        if (!rawFollows_) {
            // A reply or a message: the header in a packet of its own.
            const std::size_t h = std::min<std::size_t>(n, 4);
            if (!packet(data, h)) return false;
            at = h;
            // The raw data of a read, and the storage-group records, follow a reply that succeeded.
            if (h == 4 && krv::wire::getU16(data) == 0 &&
                (lastCode_ == krv::proto::RPC_READ_OBJECT || lastCode_ == krv::proto::RPC_QUERY_STG_GROUP_NAMES))
                rawFollows_ = true;
        }
        while (at < n) {
            if (split) std::this_thread::sleep_for(kSplitPause);
            const std::size_t piece = std::min(n - at, nw::kSpxDataMax);
            if (!packet(data + at, piece)) return false;
            at += piece;
        }
        return true;
    }

    void drop() override {
        dropped_ = true;
        peer_.shutdown();
    }
    bool adopt(std::uint32_t) override { return true; }

private:
    // One packet into the inbox; false once the client left or the server stops.
    bool receivePacket(int timeoutMs) {
        if (dropped_ || srv_.stopping()) return false;
        std::uint8_t data[nw::kSpxDataMax];
        long r = peer_.receive(data, sizeof data, timeoutMs);
        if (r == -1) return false;
        if (r > 0) inbox_.insert(inbox_.end(), data, data + r);
        return true;
    }
    bool packet(const std::uint8_t* data, std::size_t n) {
        for (;;) {
            if (dropped_ || srv_.stopping()) return false;
            int r = peer_.send(data, n, kSliceMs);
            if (r != 0) return r == 1;
        }
    }

    Server& srv_;
    nw::SpxPeer peer_;
    Bytes inbox_;
    std::size_t taken_ = 0;
    std::uint16_t lastCode_ = 0;
    bool rawFollows_ = false;
    bool dropped_ = false;
};

}  // namespace

bool serveSpx(Server& server, const std::string& name, std::string& problem) {
    auto listener = std::make_shared<nw::SpxListener>();
    nw::BYTE address[nw::kAddressSize];
    nw::makeServerAddress(address);
    if (!listener->open(address)) {
        problem = "cannot listen at " + nw::socketPathFor(address) + ": " + std::strerror(errno);
        return false;
    }
    if (!nw::addBinderyObject(upper(name), nw::kKrvServerType, address)) {
        problem = "cannot enter " + upper(name) + " in the bindery of " + nw::netwareDirectory();
        return false;
    }
    server.spawn([&server, listener] {
        while (!server.stopping()) {
            nw::SpxPeer peer = listener->accept(kSliceMs);
            if (!peer.valid()) continue;
            auto shared = std::make_shared<nw::SpxPeer>(std::move(peer));
            server.spawn([&server, shared] {
                SpxCarrier carrier(server, std::move(*shared));
                serveCarrier(server, carrier, {});
            });
        }
        listener->close();
    });
    return true;
}

void leaveSpx(const std::string& name) { nw::removeBinderyObject(upper(name), nw::kKrvServerType); }

}  // namespace krvserver
