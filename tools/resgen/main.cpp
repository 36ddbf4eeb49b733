// resgen: writes the pictures and data files that the resource scripts compile, so that no binary
// picture is kept in the sources. Each picture has its size and depth and shows its label (digits,
// capital letters, '?', '<' and '>') on a framed face.
//
//   resgen <out dir> <manifest>
//
// Manifest lines (blank lines and lines starting with '#' are skipped):
//   bitmap <file> <width> <height> <bits per pixel> <label>   a .bmp (1, 4, 8 or 24 bpp)
//   icon <file> <label>                                      a 32 x 32 16-colour .ico
//   cursor <file> <hot x> <hot y> <label>                    a 32 x 32 monochrome .cur
//   ansi850 <file>        the two 256-byte tables between ISO 8859-1 and code page 850
//   olepres <file>        an OLE 1 presentation object holding a metafile picture
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// 3 x 5 glyphs: five rows of three bits, top row first.
unsigned glyph(char c) {
    static const char* digits[] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                   "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                   "111101111101111", "111101111001111"};
    static const char* letters[] = {"010101111101101", "110101110101110", "011100100100011", "110101101101110",
                                    "111100110100111", "111100110100100", "011100101101011", "101101111101101",
                                    "111010010010111", "001001001101010", "101101110101101", "100100100100111",
                                    "101111111101101", "110101101101101", "010101101101010", "110101110100100",
                                    "010101101110011", "110101110101101", "011100010001110", "111010010010010",
                                    "101101101101111", "101101101101010", "101101111111101", "101101010101101",
                                    "101101010010010", "111001010100111"};
    const char* rows = nullptr;
    if (c >= '0' && c <= '9') rows = digits[c - '0'];
    if (c >= 'A' && c <= 'Z') rows = letters[c - 'A'];
    if (c >= 'a' && c <= 'z') rows = letters[c - 'a'];
    if (c == '?') rows = "111001011000010";
    if (c == '>') rows = "100010001010100";
    if (c == '<') rows = "001010100010001";
    unsigned bits = 0;
    for (int i = 0; rows && i < 15; ++i) bits = bits << 1 | (rows[i] == '1');
    return bits;
}

// A face of width x height palette indices (0 background, 1 frame, 2 text), label centred,
// scaled to fit, top row first.
std::vector<std::uint8_t> face(int width, int height, const std::string& label) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width * height), 0);
    for (int x = 0; x < width; ++x) px[x] = px[(height - 1) * width + x] = 1;
    for (int y = 0; y < height; ++y) px[y * width] = px[y * width + width - 1] = 1;
    const int n = static_cast<int>(label.size());
    if (n == 0) return px;
    int scale = 1;
    while ((4 * n - 1) * (scale + 1) <= width - 4 && 5 * (scale + 1) <= height - 4) ++scale;
    const int w = (4 * n - 1) * scale, h = 5 * scale;
    const int x0 = (width - w) / 2, y0 = (height - h) / 2;
    for (int i = 0; i < n; ++i) {
        unsigned g = glyph(label[static_cast<std::size_t>(i)]);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c) {
                if (!(g >> (14 - (r * 3 + c)) & 1)) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int x = x0 + (i * 4 + c) * scale + dx, y = y0 + r * scale + dy;
                        if (x >= 0 && x < width && y >= 0 && y < height) px[y * width + x] = 2;
                    }
            }
    }
    return px;
}

// The DIB (info header, colours, bits) of a face. Colours: 0 white, 1 dark blue, 2 black; 24 bpp
// draws them directly.
Bytes dib(int width, int height, int bpp, const std::string& label, int rowsFactor = 1) {
    static const std::uint32_t rgb[3] = {0xFFFFFF, 0x000080, 0x000000};
    std::vector<std::uint8_t> px = face(width, height, label);
    Bytes b;
    const unsigned colours = bpp == 24 ? 0u : 1u << bpp;
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height * rowsFactor));
    put16(b, 1);
    put16(b, static_cast<unsigned>(bpp));
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(stride * height));
    put32(b, 3780);
    put32(b, 3780);
    put32(b, 0);
    put32(b, 0);
    for (unsigned i = 0; i < colours; ++i) {
        std::uint32_t c = bpp == 1 ? (i ? 0xFFFFFF : 0x000000) : i < 3 ? rgb[i] : (i * 0x10101u * 255 / (colours - 1));
        put32(b, c);
    }
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            unsigned v = px[static_cast<std::size_t>(y * width + x)];
            if (bpp == 1) v = v ? 0 : 1;  // black marks on white
            if (bpp == 24) {
                std::uint32_t c = rgb[v];
                row[3 * x] = c & 0xFF;
                row[3 * x + 1] = (c >> 8) & 0xFF;
                row[3 * x + 2] = (c >> 16) & 0xFF;
            } else if (bpp == 8) {
                row[x] = static_cast<std::uint8_t>(v);
            } else if (bpp == 4) {
                row[x / 2] |= static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4));
            } else if (v) {
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes bmpFile(int width, int height, int bpp, const std::string& label) {
    Bytes d = dib(width, height, bpp, label);
    const unsigned colours = bpp == 24 ? 0u : 1u << bpp;
    Bytes b{'B', 'M'};
    put32(b, static_cast<std::uint32_t>(14 + d.size()));
    put32(b, 0);
    put32(b, 14 + 40 + 4 * colours);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// An icon or cursor file with one 32 x 32 image: colour bits then an AND mask (all opaque).
Bytes iconFile(bool cursor, int hotX, int hotY, const std::string& label) {
    const int bpp = cursor ? 1 : 4;
    Bytes image = dib(32, 32, bpp, label, 2);
    image.insert(image.end(), 32 * 4, 0);  // the mask: 0 keeps the colour
    Bytes b;
    put16(b, 0);
    put16(b, cursor ? 2 : 1);
    put16(b, 1);
    b.push_back(32);
    b.push_back(32);
    b.push_back(cursor ? 2 : 16);
    b.push_back(0);
    put16(b, cursor ? static_cast<unsigned>(hotX) : 1);
    put16(b, cursor ? static_cast<unsigned>(hotY) : static_cast<unsigned>(bpp));
    put32(b, static_cast<std::uint32_t>(image.size()));
    put32(b, 22);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

// Unicode of code page 850's codes 0x80-0xFF.
const std::uint16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// ANSI (ISO 8859-1) to code page 850, then back. Characters without a counterpart map to 0xFE
// one way and 0x80 the other; the thorns go to the codes the system has always used for them, and
// a few signs to the letters that look like them.
Bytes ansi850() {
    Bytes b(512);
    for (int i = 0; i < 256; ++i) b[i] = b[256 + i] = static_cast<std::uint8_t>(i);
    for (int a = 0x80; a < 0x100; ++a) {
        b[a] = 0xFE;
        for (int o = 0; o < 128; ++o)
            if (kCp850[o] == a) b[a] = static_cast<std::uint8_t>(0x80 + o);
    }
    b[0xD7] = b[0xF7] = 0xFE;
    b[0xDE] = 0xE7;
    b[0xFE] = 0xE8;
    for (int o = 0x80; o < 0x100; ++o) {
        std::uint16_t u = kCp850[o - 0x80];
        b[256 + o] = u < 0x100 ? static_cast<std::uint8_t>(u) : 0x80;
    }
    b[256 + 0xFE] = 0x80;  // black square
    b[256 + 0x9E] = 0x78;
    b[256 + 0x9F] = 0x66;
    b[256 + 0xD5] = 0x69;
    b[256 + 0xF2] = 0x5F;
    b[256 + 0xF6] = 0x2F;
    b[256 + 0xE7] = 0xDE;
    b[256 + 0xE8] = 0xFE;
    return b;
}

// A metafile of 2778 bytes: header, font, select, mapping mode, window origin and extent, one
// stretched DIB (72 x 71, 4 bpp), end record.
Bytes metafile() {
    Bytes records;
    auto record = [&](unsigned function, const Bytes& params) {
        put32(records, static_cast<std::uint32_t>(3 + params.size() / 2));
        put16(records, function);
        records.insert(records.end(), params.begin(), params.end());
    };
    Bytes font;
    for (int v : {-12, 0, 0, 0, 400}) put16(font, static_cast<unsigned>(v) & 0xFFFF);
    for (int i = 0; i < 8; ++i) font.push_back(0);
    for (char c : std::string("Arial", 6)) font.push_back(static_cast<std::uint8_t>(c));
    record(0x02FB, font);
    record(0x012D, Bytes{0, 0});
    record(0x0103, Bytes{8, 0});
    record(0x020B, Bytes{0, 0, 0, 0});
    record(0x020C, Bytes{71, 0, 72, 0});
    Bytes stretch;
    put32(stretch, 0x00CC0020);  // SRCCOPY
    put16(stretch, 0);           // DIB_RGB_COLORS
    for (int v : {71, 72, 0, 0, 71, 72, 0, 0}) put16(stretch, static_cast<unsigned>(v));
    Bytes picture = dib(72, 71, 4, "OLE");
    stretch.insert(stretch.end(), picture.begin(), picture.end());
    record(0x0F43, stretch);
    std::uint32_t maxRecord = static_cast<std::uint32_t>(3 + stretch.size() / 2);
    record(0x0000, Bytes{});
    Bytes m;
    put16(m, 1);
    put16(m, 9);
    put16(m, 0x0300);
    put32(m, static_cast<std::uint32_t>((18 + records.size()) / 2));
    put16(m, 1);
    put32(m, maxRecord);
    put16(m, 0);
    m.insert(m.end(), records.begin(), records.end());
    return m;
}

Bytes olePresentation() {
    Bytes mf = metafile();
    Bytes b;
    put32(b, 0x0501);
    put32(b, 5);
    put32(b, 13);
    for (char c : std::string("METAFILEPICT", 13)) b.push_back(static_cast<std::uint8_t>(c));
    put32(b, 847);
    put32(b, static_cast<std::uint32_t>(-847));
    const std::size_t extra = 38;
    put32(b, static_cast<std::uint32_t>(8 + mf.size() + extra));
    put16(b, 8);  // MM_ANISOTROPIC
    put16(b, 847);
    put16(b, 847);
    put16(b, 0);
    b.insert(b.end(), mf.begin(), mf.end());
    b.insert(b.end(), extra, 0);
    return b;
}

bool write(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: resgen <out dir> <manifest>\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::ifstream manifest(argv[2]);
    if (!manifest) {
        std::cerr << "resgen: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(manifest, line)) {
        ++lineNo;
        std::istringstream in(line);
        std::string kind, file, label;
        if (!(in >> kind) || kind[0] == '#') continue;
        in >> file;
        Bytes out;
        bool ok = !file.empty();
        if (kind == "bitmap") {
            int w = 0, h = 0, bpp = 0;
            ok = ok && (in >> w >> h >> bpp >> label) && w > 0 && h > 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24);
            if (ok) out = bmpFile(w, h, bpp, label);
        } else if (kind == "icon") {
            ok = ok && (in >> label);
            if (ok) out = iconFile(false, 0, 0, label);
        } else if (kind == "cursor") {
            int x = 0, y = 0;
            ok = ok && (in >> x >> y >> label);
            if (ok) out = iconFile(true, x, y, label);
        } else if (kind == "ansi850") {
            out = ansi850();
        } else if (kind == "olepres") {
            out = olePresentation();
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "resgen: " << argv[2] << ":" << lineNo << ": cannot read \"" << line << "\"\n";
            return 1;
        }
        if (!write(dir + "/" + file, out)) {
            std::cerr << "resgen: cannot write " << dir << "/" << file << "\n";
            return 1;
        }
    }
    return 0;
}
