// Binary netpbm images (P5 grey, P6 RGB) as the format tests write them for public tools and read
// back what those tools decode.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace netpbmimage {

struct Image {
    int width = 0, height = 0, channels = 0;  // channels 1 (P5) or 3 (P6); 0: not parsed
    std::vector<std::uint8_t> pixels;
};

inline std::string encode(const Image& im) {
    std::string s = std::string(im.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(im.width) + " " +
                    std::to_string(im.height) + "\n255\n";
    s.append(im.pixels.begin(), im.pixels.end());
    return s;
}

// Parses a P5 or P6 image with maxval 255; channels 0 when the bytes are not one.
inline Image decode(const std::string& bytes) {
    Image im;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return im;
    std::size_t pos = 2;
    long fields[3] = {};
    for (long& f : fields) {
        while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            else
                ++pos;
        }
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos])))
            f = f * 10 + (bytes[pos++] - '0');
    }
    ++pos;  // the one whitespace byte after maxval
    int channels = bytes[1] == '5' ? 1 : 3;
    std::size_t n = static_cast<std::size_t>(fields[0]) * static_cast<std::size_t>(fields[1]) * channels;
    if (fields[2] != 255 || pos + n > bytes.size()) return im;
    im.width = static_cast<int>(fields[0]);
    im.height = static_cast<int>(fields[1]);
    im.channels = channels;
    im.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return im;
}

// A picture with smooth areas, edges and fine detail, like a photograph or a scanned page.
inline Image photo(int w, int h, int channels, unsigned seed = 3) {
    Image im{w, h, channels, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * channels)};
    unsigned r = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                r = r * 1103515245u + 12345u;
                int v = (x * 255 / (w > 1 ? w - 1 : 1) + y * (c + 1) * 3) % 256;
                if ((x / 16 + y / 16) % 4 == 0) v = 255 - v;  // edges
                v += static_cast<int>((r >> 20) % 9) - 4;      // grain
                im.pixels[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return im;
}

// A smooth gradient.
inline Image gradient(int w, int h, int channels) {
    Image im{w, h, channels, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * channels)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                im.pixels[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<std::uint8_t>(c == 0 ? x * 255 / (w - 1) : c == 1 ? y * 255 / (h - 1)
                                                                         : (x + y) * 255 / (w + h - 2));
    return im;
}

}  // namespace netpbmimage
