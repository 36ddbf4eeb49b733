// Pictures of the screen, windows and bitmaps for tests: compared, and saved as PNG (libpng) or PPM.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/gdi/state.h"
#include "platform/kernel/settings.h"
#include "platform/user/user.h"

namespace plat {
namespace user {
gdi::Box screenRect(HWND hwnd);
gdi::Box clientScreen(HWND hwnd);
bool wholeOnScreen(HWND hwnd);
void paintScratch(HWND hwnd, gdi::Surface& surface);
}  // namespace user

namespace test {
namespace {

// Copies the part of b that lies on the surface, row by row from the top. The clipping matters
// because at() does not check its arguments; a box wholly outside gives an empty image.
Image fromSurface(const gdi::Surface& s, const gdi::Box& b) {
    Image img;
    const gdi::Box r = gdi::intersect(b, gdi::Box{0, 0, s.width, s.height});
    img.width = r.right - r.left, img.height = r.bottom - r.top;
    if (img.width <= 0 || img.height <= 0) return Image{};
    img.px.reserve(static_cast<std::size_t>(img.width) * img.height);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) img.px.push_back(s.at(x, y));
    return img;
}

bool savePng(const Image& image, const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call jumps back to this setjmp, which then returns nonzero, so
    // one branch cleans up after both a failed create and a failed write. The file itself is
    // closed by f's deleter.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One buffer serves every row, three bytes a pixel, red first.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const COLORREF c = image.at(x, y);
            row[3 * x] = static_cast<png_byte>(GetRValue(c));
            row[3 * x + 1] = static_cast<png_byte>(GetGValue(c));
            row[3 * x + 2] = static_cast<png_byte>(GetBValue(c));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The deleter drops the result of fclose, so flushing here is what brings a late write error,
    // such as a full disk, to the caller.
    return std::fflush(f.get()) == 0;
}

// A file that did not open leaves the stream failed: the writes then do nothing and the final
// flush gives false, so the open needs no check of its own.
bool savePpm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    for (COLORREF c : image.px) {
        const char rgb[3] = {static_cast<char>(GetRValue(c)), static_cast<char>(GetGValue(c)),
                             static_cast<char>(GetBValue(c))};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out.flush());
}

Image loadPng(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    // Limits the buffer below to 16384 x 16384 pixels. Leaving before png_image_finish_read means
    // freeing the reader by hand; that call frees it itself, whether it succeeds or not.
    if (img.width > 16384 || img.height > 16384) {
        png_image_free(&img);
        return {};
    }
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return {};
    Image out;
    out.width = static_cast<int>(img.width), out.height = static_cast<int>(img.height);
    for (std::size_t i = 0; i + 2 < buf.size(); i += 3) out.px.push_back(RGB(buf[i], buf[i + 1], buf[i + 2]));
    return out;
}

// The next number of a PPM header, past blanks and comments.
bool headerNumber(std::istream& in, int& out) {
    for (;;) {
        // Peeking leaves the first character that is neither a blank nor a '#' in the stream, for
        // the extraction after the loop.
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
        } else {
            break;
        }
    }
    return static_cast<bool>(in >> out);
}

Image loadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    int w = 0, h = 0, max = 0;
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6') return {};
    if (!headerNumber(in, w) || !headerNumber(in, h) || !headerNumber(in, max)) return {};
    if (max != 255 || w <= 0 || h <= 0 || w > 16384 || h > 16384) return {};
    // Takes the single blank that ends the header. Skipping blanks as headerNumber does would eat
    // pixel bytes that look like them, such as a red of 10 or 32.
    in.get();
    Image out;
    out.width = w, out.height = h;
    std::vector<unsigned char> buf(static_cast<std::size_t>(w) * h * 3);
    // A file with fewer pixel bytes than its header promises is refused; extra bytes are ignored.
    if (!in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()))) return {};
    for (std::size_t i = 0; i < buf.size(); i += 3) out.px.push_back(RGB(buf[i], buf[i + 1], buf[i + 2]));
    return out;
}

// The match is case-sensitive, so a path ending in .PNG is written and read as PPM.
bool endsWith(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

Image screenImage() {
    const gdi::Surface& s = gdi::screen();
    return fromSurface(s, {0, 0, s.width, s.height});
}
Image windowImage(HWND hwnd) {
    if (!IsWindow(hwnd)) return {};
    if (user::wholeOnScreen(hwnd)) return fromSurface(gdi::screen(), user::screenRect(hwnd));
    // Hidden, covered or partly off the screen: painted afresh where nothing covers it.
    gdi::Surface scratch;
    // The surface goes in at 0 x 0, and the picture takes whatever size it has after this call.
    user::paintScratch(hwnd, scratch);
    return fromSurface(scratch, {0, 0, scratch.width, scratch.height});
}
Image clientImage(HWND hwnd) {
    if (!IsWindow(hwnd)) return {};
    const gdi::Box r = user::screenRect(hwnd), c = user::clientScreen(hwnd);
    // Turns the client area's screen position into an offset within the window's picture: with the
    // window at (100, 50) and its client area at (104, 72), the crop starts at (4, 22).
    return crop(windowImage(hwnd), c.left - r.left, c.top - r.top, c.right - c.left, c.bottom - c.top);
}
Image bitmapImage(HBITMAP bitmap) {
    gdi::Bitmap* b = gdi::bitmap(bitmap);
    return b ? fromSurface(b->surface, {0, 0, b->surface.width, b->surface.height}) : Image{};
}

// The rectangle is cut to the image first, so the result can be smaller than asked: 5 x 5 at (8,
// 0) of a 10 x 10 image gives 2 x 5.
Image crop(const Image& image, int x, int y, int width, int height) {
    Image out;
    const gdi::Box r = gdi::intersect(gdi::Box{x, y, x + width, y + height}, gdi::Box{0, 0, image.width, image.height});
    out.width = r.right - r.left, out.height = r.bottom - r.top;
    if (out.width <= 0 || out.height <= 0) return Image{};
    for (int j = r.top; j < r.bottom; ++j)
        for (int i = r.left; i < r.right; ++i) out.px.push_back(image.at(i, j));
    return out;
}

bool save(const Image& image, const std::string& path) {
    // Also turns a failed capture into false, since a bad window or bitmap handle arrives here as
    // an empty image.
    if (image.width <= 0 || image.height <= 0) return false;
    return endsWith(path, ".png") ? savePng(image, path) : savePpm(image, path);
}
bool saveScreen(const std::string& path) { return save(screenImage(), path); }
bool saveWindow(HWND hwnd, const std::string& path) { return save(windowImage(hwnd), path); }
bool saveBitmap(HBITMAP bitmap, const std::string& path) { return save(bitmapImage(bitmap), path); }

Image load(const std::string& path) { return endsWith(path, ".png") ? loadPng(path) : loadPpm(path); }

bool sameImage(const Image& actual, const Image& expected, const std::string& name) {
    // The sizes must be compared too: a 2 x 3 and a 3 x 2 image can hold the same six values in
    // px.
    if (actual.width == expected.width && actual.height == expected.height && actual.px == expected.px) return true;
    if (auto dir = getEnv("OMBREL_SNAPSHOT_DIR"); dir && !dir->empty()) {
        save(actual, joinPath(*dir, name + "-actual.png"));
        save(expected, joinPath(*dir, name + "-expected.png"));
        Image diff;
        // The diff covers both pictures. For 3 x 2 against 2 x 3 it is 3 x 3, and the five pixels
        // outside the shared 2 x 2 come out red, even the corner that neither picture has.
        diff.width = std::max(actual.width, expected.width);
        diff.height = std::max(actual.height, expected.height);
        for (int y = 0; y < diff.height; ++y)
            for (int x = 0; x < diff.width; ++x) {
                // These tests come before at() in the next line, which would otherwise read past a
                // row or the end of the smaller picture.
                const bool inA = x < actual.width && y < actual.height, inE = x < expected.width && y < expected.height;
                const bool same = inA && inE && actual.at(x, y) == expected.at(x, y);
                diff.px.push_back(same ? RGB(255, 255, 255) : RGB(255, 0, 0));
            }
        save(diff, joinPath(*dir, name + "-diff.png"));
    }
    return false;
}

}  // namespace test
}  // namespace plat
