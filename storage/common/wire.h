// Bounded reading and writing of wire records: the one place where bytes from a peer become
// fields. Every multi-byte field is little-endian and every read checks what remains first.
//
// Reader is a cursor over a byte span. Running out of bytes is "need more" (the record has not
// all arrived yet, or the peer sent too little); a field that is there but cannot be right (a
// text without its terminator, a length over the record's cap) is "malformed". The first
// failure sticks: later reads answer false and change nothing, so a decoder can read all fields
// and test once.
//
// Writer fills a caller's fixed buffer; begin(code) reserves a 4-byte {code, length} header and
// end() fills the length in. Writing past the buffer sets overflow and writes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace krv::wire {

enum class ReadState : std::uint8_t { ok, needMore, malformed };

inline std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class Reader {
public:
    Reader(const void* data, std::size_t size) : p_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    std::size_t remaining() const { return size_ - pos_; }
    std::size_t consumed() const { return pos_; }
    ReadState state() const { return state_; }
    bool ok() const { return state_ == ReadState::ok; }
    bool atEnd() const { return ok() && pos_ == size_; }

    void markMalformed() {
        if (state_ == ReadState::ok) state_ = ReadState::malformed;
    }

    bool u8(std::uint8_t& v) {
        if (!take(1)) return false;
        v = p_[pos_ - 1];
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (!take(2)) return false;
        v = getU16(p_ + pos_ - 2);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!take(4)) return false;
        v = getU32(p_ + pos_ - 4);
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool bytes(void* out, std::size_t n) {
        if (!take(n)) return false;
        if (n) std::memcpy(out, p_ + pos_ - n, n);
        return true;
    }
    bool skip(std::size_t n) { return take(n); }

    // A text field of fixed width: out (at least width bytes) receives it with its terminator and
    // the bytes after the terminator are dropped. No terminator inside the width is malformed.
    bool text(char* out, std::size_t width) {
        if (!take(width)) return false;
        const std::uint8_t* f = p_ + pos_ - width;
        const void* nul = std::memchr(f, 0, width);
        if (!nul) {
            markMalformed();
            return false;
        }
        std::size_t len = static_cast<const std::uint8_t*>(nul) - f;
        std::memcpy(out, f, len);
        std::memset(out + len, 0, width - len);
        return true;
    }

    // A text with its terminator, of at most cap bytes with the terminator; out holds cap bytes.
    // No terminator within cap bytes is malformed when they are all here, need-more otherwise.
    bool cstr(char* out, std::size_t cap) {
        if (!ok()) return false;
        std::size_t avail = remaining() < cap ? remaining() : cap;
        const void* nul = std::memchr(p_ + pos_, 0, avail);
        if (!nul) {
            if (avail == cap) markMalformed();
            else state_ = ReadState::needMore;
            return false;
        }
        std::size_t len = static_cast<const std::uint8_t*>(nul) - (p_ + pos_);
        std::memcpy(out, p_ + pos_, len + 1);
        pos_ += len + 1;
        return true;
    }

    // A text with its terminator, as long as the bytes left allow; no terminator is need-more.
    bool cstr(std::string& out) {
        if (!ok()) return false;
        const void* nul = std::memchr(p_ + pos_, 0, remaining());
        if (!nul) {
            state_ = ReadState::needMore;
            return false;
        }
        std::size_t len = static_cast<const std::uint8_t*>(nul) - (p_ + pos_);
        out.assign(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len + 1;
        return true;
    }

private:
    bool take(std::size_t n) {
        if (!ok()) return false;
        if (n > remaining()) {
            state_ = ReadState::needMore;
            return false;
        }
        pos_ += n;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
    ReadState state_ = ReadState::ok;
};

class Writer {
public:
    Writer(void* buffer, std::size_t capacity) : p_(static_cast<std::uint8_t*>(buffer)), cap_(capacity) {}

    std::size_t size() const { return pos_; }
    bool overflow() const { return overflow_; }
    const std::uint8_t* data() const { return p_; }

    // Reserves a {first, length} header; end() sets the length to the bytes written since.
    void begin(std::uint16_t first) {
        start_ = pos_;
        u16(first);
        u16(0);
        open_ = true;
    }
    // Answers false when nothing was begun, the buffer overflowed, or the payload does not fit
    // the 16-bit length.
    bool end() {
        if (!open_ || overflow_) return false;
        open_ = false;
        std::size_t len = pos_ - start_ - 4;
        if (len > 0xFFFF) return false;
        putU16(p_ + start_ + 2, static_cast<std::uint16_t>(len));
        return true;
    }

    void u8(std::uint8_t v) {
        if (room(1)) p_[pos_++] = v;
    }
    void u16(std::uint16_t v) {
        if (room(2)) putU16(p_ + pos_, v), pos_ += 2;
    }
    void u32(std::uint32_t v) {
        if (room(4)) putU32(p_ + pos_, v), pos_ += 4;
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(const void* src, std::size_t n) {
        if (room(n)) {
            if (n) std::memcpy(p_ + pos_, src, n);
            pos_ += n;
        }
    }
    void zeros(std::size_t n) {
        if (room(n)) std::memset(p_ + pos_, 0, n), pos_ += n;
    }
    // A fixed-width text field: at most width-1 characters, then zeros to the width. A null
    // text is the empty one.
    void text(const char* s, std::size_t width) {
        if (!room(width)) return;
        std::size_t len = s ? strnlen(s, width - 1) : 0;
        if (len) std::memcpy(p_ + pos_, s, len);
        std::memset(p_ + pos_ + len, 0, width - len);
        pos_ += width;
    }
    // A text with its terminator, of at most cap - 1 characters.
    void cstr(const char* s, std::size_t cap) {
        std::size_t len = s ? strnlen(s, cap - 1) : 0;
        if (!room(len + 1)) return;
        if (len) std::memcpy(p_ + pos_, s, len);
        p_[pos_ + len] = 0;
        pos_ += len + 1;
    }

private:
    bool room(std::size_t n) {
        if (overflow_ || n > cap_ - pos_) {
            overflow_ = true;
            return false;
        }
        return true;
    }

    std::uint8_t* p_;
    std::size_t cap_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    bool open_ = false;
    bool overflow_ = false;
};

}  // namespace krv::wire
