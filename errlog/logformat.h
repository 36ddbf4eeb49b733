// The pieces of the error log that need no error object: the text of an id without a string,
// the fixed-width record, and the soundness of a counter line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/wallclock.h"

namespace zbrutil {

inline constexpr std::size_t kRecordSize = 220;
inline constexpr int kRingSize = 200;

// The fallback format (string 1608) with the id in its one numeric field ("%5u", "%d", ...);
// any other '%' is kept as it stands, so a damaged string cannot reach the C formatter.
std::string formatWithId(const std::string& format, unsigned id);

struct RecordFields {
    unsigned number = 0;
    unsigned instance = 0;
    plat::LocalTime time;
    std::string file;
    unsigned line = 0;
    unsigned errorId = 0;
    unsigned subCode = 0;
    std::string message;
};

// One record: exactly 220 bytes ending in CR LF. A file name keeps its last 12 characters, a
// line above 9999 is written 9999, the message is cut to 160 characters and control characters
// become blanks, so that every record stays one line of its slot.
std::string formatRecord(const RecordFields& f);

// A counter line (its end of line stripped) is sound when it is four digits of 0 to 200.
bool soundCounter(const std::string& line, int& value);

}  // namespace zbrutil
