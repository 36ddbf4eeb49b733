/*
 * Turns the text of a fault rule into a Fault and deals stored rules out to requests. parseFault
 * splits the text at its marks and gives nullopt at the first part that does not fit.
 * FaultScript::take looks for a rule by request code and uses it up under a mutex, so two threads
 * cannot both spend its last use.
 */
#include "tools/krvserver/faults.h"

#include <cstdlib>

namespace krvserver {
namespace {

bool number(const std::string& s, std::uint32_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

// 3:status=0x20@2 gives code 3, action status, arg 32 and times 2; without @2, times stays 1.
std::optional<Fault> parseFault(const std::string& spec) {
    Fault f;
    auto colon = spec.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string code = spec.substr(0, colon), rest = spec.substr(colon + 1);
    if (code == "*") {
        f.code = 0;
    } else {
        std::uint32_t c = 0;
        if (!number(code, c) || c < 1 || c > 21) return std::nullopt;
        f.code = static_cast<int>(c);
    }
    // TIMES comes off before the argument is split, else delay=50@2 would leave 50@2 as the
    // argument, which number refuses.
    if (auto at = rest.find('@'); at != std::string::npos) {
        std::string t = rest.substr(at + 1);
        std::uint32_t n = 0;
        if (t == "*") f.times = -1;
        else if (number(t, n) && n > 0 && n < 0x10000) f.times = static_cast<int>(n);
        else return std::nullopt;
        rest = rest.substr(0, at);
    }
    std::string action = rest, arg;
    if (auto eq = rest.find('='); eq != std::string::npos) {
        action = rest.substr(0, eq);
        arg = rest.substr(eq + 1);
    }
    struct Name {
        const char* name;
        FaultAction action;
        bool needsArg;
    };
    static const Name names[] = {
        {"status", FaultAction::status, true}, {"short", FaultAction::shortReply, false},
        {"long", FaultAction::longReply, false}, {"lie", FaultAction::lie, false},
        {"drop", FaultAction::drop, false},    {"delay", FaultAction::delay, true},
        {"defer", FaultAction::defer, true},   {"split", FaultAction::split, false},
        {"size", FaultAction::size, true},     {"trail", FaultAction::trail, true},
        {"hold", FaultAction::hold, false},    {"vanish", FaultAction::vanish, false},
    };
    for (const auto& n : names) {
        if (action != n.name) continue;
        // Refuses a missing argument as well as a superfluous one, as in drop=5.
        if (n.needsArg != !arg.empty()) return std::nullopt;
        if (n.needsArg && !number(arg, f.arg)) return std::nullopt;
        if ((n.action == FaultAction::size || n.action == FaultAction::trail) && f.arg > 1024) return std::nullopt;
        f.action = n.action;
        return f;
    }
    return std::nullopt;
}

std::optional<Fault> FaultScript::take(std::uint16_t code) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->code != 0 && it->code != code) continue;
        Fault f = *it;
        // A count of -1 is never lowered, so that rule stays. The copy in f comes first because
        // erase invalidates the iterator.
        if (it->times > 0 && --it->times == 0) rules_.erase(it);
        return f;
    }
    return std::nullopt;
}

}  // namespace krvserver
