// The TCP carrier: one connection, a unit is bytes on the stream.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "storage/common/protocol.h"
#include "storage/common/wire.h"
#include "tools/krvserver/carrier.h"
#include "tools/krvserver/server.h"

namespace krvserver {
namespace {

class TcpCarrier : public Carrier {
public:
    explicit TcpCarrier(int fd) : fd_(fd) {}

    Next nextRequest(std::uint8_t header[4], Bytes& payload, int timeoutMs) override {
        if (fd_ < 0) return Next::gone;
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, timeoutMs);
        if (n == 0) return Next::idle;
        if (n < 0) return Next::idle;
        if (!recvAll(header, 4)) return Next::gone;
        const std::uint16_t length = krv::wire::getU16(header + 2);
        // A payload that no client can send means we have lost step with the peer.
        if (length > krv::proto::kRequestPayloadMax) return Next::gone;
        payload.assign(length, 0);
        if (length && !recvAll(payload.data(), length)) return Next::gone;
        return Next::request;
    }
    void take() override {}
    bool receiveRaw(std::uint8_t* data, std::size_t n) override { return recvAll(data, n); }
    bool send(const std::uint8_t* data, std::size_t n, bool split) override {
        if (fd_ < 0) return false;
        std::size_t done = 0;
        while (done < n) {
            std::size_t chunk = split ? 1 : n - done;
            ssize_t w = ::send(fd_, data + done, chunk, MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
            if (split) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The descriptor stays ours until the server closes it, so its number cannot be reused
    // under the server's feet.
    void drop() override {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        fd_ = -1;
    }
    bool adopt(std::uint32_t) override { return true; }

private:
    bool recvAll(std::uint8_t* p, std::size_t n) {
        if (fd_ < 0) return false;
        for (std::size_t got = 0; got < n;) {
            ssize_t r = ::recv(fd_, p + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    int fd_;
};

}  // namespace

void serveConnection(Server& server, int fd) {
    TcpCarrier carrier(fd);
    serveCarrier(server, carrier, {});
}

}  // namespace krvserver
