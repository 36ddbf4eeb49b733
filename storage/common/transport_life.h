// The lifecycle every transport library keeps, so that no call reaches state it has given up.
//
// The client terminates a transport after any failed request but stays logged on, and its later
// requests still call the terminated transport. A transport therefore checks usable() first in
// every entry point except NetInitialize, NetTerminate, NetSetTimeout and LogTrace, and answers
// NETERR_NOT_READY when it is not; it acts only on connections it handed out itself (owns()), so a
// stale handle whose number the system has since given to another file is never closed or read.
#pragma once

#include <set>

#include "krvnet.h"

namespace krv {

class TransportLife {
public:
    bool usable() const { return initialised_; }
    bool owns(NetConnection c) const { return initialised_ && connections_.count(c) != 0; }

    void initialised() { initialised_ = true; }
    void connected(NetConnection c) { connections_.insert(c); }
    void closed(NetConnection c) { connections_.erase(c); }
    // After NetTerminate: nothing is usable or owned until the next NetInitialize.
    void terminated() {
        initialised_ = false;
        connections_.clear();
    }
    const std::set<NetConnection>& connections() const { return connections_; }

private:
    bool initialised_ = false;
    std::set<NetConnection> connections_;
};

}  // namespace krv
