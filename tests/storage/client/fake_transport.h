// A transport in memory for the client's tests: what the server "sends" is a byte stream that
// NetReceive hands out, at most as much as asked and never past the next cut point (so a test can
// make the stream arrive in any pieces); NetSend records what it is offered. It is installed in
// the client's binding as a loaded transport.
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "krvnet.h"
#include "storage/client/net_state.h"

namespace faketransport {

struct State {
    std::vector<std::uint8_t> stream;  // bytes the peer sends
    std::size_t pos = 0;
    std::set<std::size_t> cuts;        // stream offsets a single receive never passes
    std::vector<std::uint16_t> asked;  // lengths NetReceive was called with
    bool failReceive = false;
    bool overReport = false;           // NetReceive reports one byte more than it placed
    std::vector<std::uint16_t> offered;
    std::vector<std::uint8_t> sentBytes;
    std::uint16_t sendTakes = 0xFFFF;  // most bytes one NetSend takes
    bool failSend = false;
    int terminated = 0;
    std::string logged;
};

inline State& st() {
    static State s;
    return s;
}

inline NetStatus receive(NetConnection, void* buf, std::uint16_t len, std::uint16_t* got) {
    auto& s = st();
    s.asked.push_back(len);
    if (s.failReceive || s.pos >= s.stream.size()) return NETERR_WENT_AWAY;
    std::size_t n = std::min<std::size_t>(len, s.stream.size() - s.pos);
    for (std::size_t c : s.cuts)
        if (c > s.pos) {
            n = std::min(n, c - s.pos);
            break;
        }
    std::memcpy(buf, s.stream.data() + s.pos, n);
    s.pos += n;
    *got = static_cast<std::uint16_t>(n + (s.overReport ? 1 : 0));
    return 0;
}

inline NetStatus send(NetConnection, const void* data, std::uint16_t len, std::uint16_t* sent) {
    auto& s = st();
    s.offered.push_back(len);
    if (s.failSend) return NETERR_WENT_AWAY;
    std::uint16_t n = std::min(len, s.sendTakes);
    const auto* p = static_cast<const std::uint8_t*>(data);
    s.sentBytes.insert(s.sentBytes.end(), p, p + n);
    *sent = n;
    return 0;
}

inline NetStatus terminate() {
    ++st().terminated;
    return 0;
}

inline NetStatus logTrace(const char* text) {
    st().logged += text;
    return 0;
}

// Fresh state, installed as the loaded transport.
inline void install() {
    st() = State{};
    auto& n = krv::net();
    n.fn = NetFunctionTable{};
    n.fn.NetReceive = receive;
    n.fn.NetSend = send;
    n.fn.NetTerminate = terminate;
    n.fn.LogTrace = logTrace;
    n.loaded = true;
}

// The stream of a read: the 2-byte total, then the data.
inline void serveRead(std::uint16_t total, const std::vector<std::uint8_t>& data) {
    st().stream = {static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8)};
    st().stream.insert(st().stream.end(), data.begin(), data.end());
}

inline std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return d;
}

}  // namespace faketransport
