/*
 * Turns error data into the text the log holds and checks the counter read back from it. The
 * functions share no state and touch no file; KweErr does the seeking, reading and writing. Record
 * offsets are multiples of kRecordSize, so the record's format string and that constant must
 * change together.
 */
#include "errlog/logformat.h"

#include <cstdio>

namespace zbrutil {

std::string formatWithId(const std::string& format, unsigned id) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || used) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        bool left = false, zero = false;
        for (; j < format.size() && (format[j] == '-' || format[j] == '0'); ++j) (format[j] == '-' ? left : zero) = true;
        unsigned width = 0;
        // Stops once width reaches 100, so padding never exceeds 999; a digit left over fails the
        // letter test below.
        for (; j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 100; ++j) width = width * 10 + static_cast<unsigned>(format[j] - '0');
        if (j < format.size() && (format[j] == 'u' || format[j] == 'd' || format[j] == 'i')) {
            std::string digits = std::to_string(id);
            // For id 42, "%5u" gives three blanks and 42; "%-05u" gives 42 and three blanks, as
            // '-' overrides '0'.
            std::string pad(width > digits.size() ? width - digits.size() : 0, zero && !left ? '0' : ' ');
            out += left ? digits + pad : pad + digits;
            used = true;
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string formatRecord(const RecordFields& f) {
    std::string file = f.file.size() > 12 ? f.file.substr(f.file.size() - 12) : f.file;
    std::string message = f.message.substr(0, 160);
    // Without the cast, bytes above 0x7F would be negative where char is signed and would be
    // blanked too.
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    for (char& c : file)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    char buf[kRecordSize + 1];
    // The columns and their blanks take 218 bytes and CR LF two; the remainders and the mask keep
    // large numbers from widening a column.
    int n = std::snprintf(buf, sizeof buf, "%4u %4x %02d/%02d/%02d %02d:%02d:%02d %12s %4u %5u %5u %-160s\r\n",
                          f.number % 10000, f.instance & 0xFFFF, f.time.month % 100, f.time.day % 100,
                          f.time.year % 100, f.time.hour % 100, f.time.minute % 100, f.time.second % 100,
                          file.c_str(), f.line > 9999 ? 9999 : f.line, f.errorId % 100000, f.subCode % 100000,
                          message.c_str());
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool soundCounter(const std::string& line, int& value) {
    if (line.size() != 4) return false;
    int v = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // 200 itself passes: it marks a full ring, and LogError then starts again at the first slot.
    if (v > kRingSize) return false;
    value = v;
    return true;
}

}  // namespace zbrutil
