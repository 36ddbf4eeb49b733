// Scripted faults: each rule makes the server answer requests of one code (or any code) the wrong
// way, for a number of times, whatever carries the requests (TCP or a shared directory). A rule is written CODE:ACTION[=ARG][@TIMES]:
//   CODE     a request code 1-21, or * for any request
//   status=S answer with status S (decimal or 0x...) and no payload
//   short    cut the reply's payload to half its length (the header says the cut length); a read
//            announces and sends half of the data it has
//   long     add 2048 bytes past the reply's record (the header says so); a read sends more data
//            bytes than its total announces
//   lie      the header announces 100 bytes more than follow; a read announces a total above the
//            count asked for
//   drop     close the connection in the middle: after half the raw data of a read or a write,
//            else after 2 bytes of the reply header. In a shared directory the session stops
//            serving its pair of files there (the 2 bytes stay in the reply file); for a log-on,
//            no later log-on is served
//   delay=MS answer MS milliseconds late
//   defer=MS for a wait-open request (18), the answer comes MS milliseconds later; else as delay
//   split    send the reply one byte at a time
//   size=N   the reply's payload cut, or padded with 0xEE, to N bytes (at most 1024; the header
//            says N): the reply of another request's size
//   trail=N  N bytes of 0xEE sent after the whole reply (after the raw data of a read), past all
//            that it announced
//   hold     the request is never taken nor answered, and the session serves nothing more: in a
//            shared directory its request file is never emptied
//   foreign  for a log-on (14), the reply of another client: the id last handed out (or a made-up
//            one) and the user name "another client", with status 0
//   TIMES    how many matching requests the rule takes (default 1; * for all)
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krvserver {

enum class FaultAction { status, shortReply, longReply, lie, drop, delay, defer, split, size, trail, hold, foreign };

struct Fault {
    int code = 0;  // 0: any request
    FaultAction action = FaultAction::status;
    std::uint32_t arg = 0;
    int times = 1;  // -1: for ever
};

// Parses one rule; nullopt when it is not well formed.
std::optional<Fault> parseFault(const std::string& spec);

class FaultScript {
public:
    void add(const Fault& f) { rules_.push_back(f); }
    // The first rule that takes a request of this code, used up by one.
    std::optional<Fault> take(std::uint16_t code);

private:
    std::mutex m_;
    std::vector<Fault> rules_;
};

}  // namespace krvserver
