// The main job, end to end: a scanned multi-page letter is written as a TIFF document, stored as
// an object on a KRV server, and opened again from the server through the toolkit the way the
// main program does it (GrxAccessFormat with an image-name descriptor, GrxReadSubImage and the
// image calls). Every page read back is written to the output directory and checked against
// the page that was drawn.
//
//   ombrel_demo --out DIR [--pages N]
//
// The KRV client finds its server through krvclint.ini (section [server]: CONNECT_NAME,
// DLL_NAME), as it does for the main program; tools/demo.sh sets one up with a server of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grx.h"
#include "krvapi.h"
#include "tools/demo/document.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/settings.h"

namespace {

std::string krvText(KrvStatus s) {
    char text[KRV_MSG_BUFFER_SIZE] = "";
    KrvGetMsgString(s, text);
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", s);
    return std::string(code) + (text[0] ? std::string(" (") + text + ")" : "");
}

constexpr const char* kUsage = "usage: ombrel_demo --out DIR [--pages N]   (N from 1 to 20, default 3)";

// What went wrong goes after everything said so far, in order, whatever stdout is tied to.
int fail(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "ombrel_demo: %s\n", what.c_str());
    return 1;
}

std::string grxText(GrxStatus s) {
    static const char* const kTexts[] = {
        nullptr, nullptr, "a read or write failed", nullptr, nullptr, "the file cannot be opened or made",
        "unsuitable pixel type", "a value out of range", "a rectangle outside the image", "not in this format",
        "no colour map", "not supported", "a tag is missing or wrong", "out of memory", "no target",
        "not found", "aborted", nullptr, "display failure", "no image", "wrong type"};
    std::string t = "GRX status " + std::to_string(s);
    if (s >= 0 && s < static_cast<int>(sizeof kTexts / sizeof *kTexts) && kTexts[s]) t += std::string(" (") + kTexts[s] + ")";
    return t;
}

// what names the call and the file it worked on; cause, when known, follows the status.
bool check(GrxStatus s, const std::string& what, const std::string& cause = "") {
    if (s == GRX_OK) return true;
    fail(what + " failed: " + grxText(s) + cause);
    return false;
}

// Why KrvClientInit answered KRV_CONFIG_ERROR: where krvclint.ini was looked for, or which of its
// keys the client cannot use.
std::string configProblem() {
    plat::OFSTRUCT of;
    if (plat::OpenFile("krvclint.ini", &of, plat::OF_EXIST) == plat::HFILE_ERROR) {
        char cwd[4096] = "?";
        if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
        return std::string("krvclint.ini not found; looked in the current directory (") + cwd +
               "), the Windows directory (" + plat::windowsDirectory() + "), the system directory (" +
               plat::systemDirectory() + "), the program's directory (" + plat::programDirectory() +
               ") and the directories of PATH";
    }
    const std::string file = of.szPathName;
    auto value = [&](const char* key) {
        char v[256] = "";
        plat::GetPrivateProfileString("server", key, "", v, sizeof v, file.c_str());
        return std::string(v);
    };
    struct Key {
        const char* name;
        bool required;
        std::size_t longest;
    } keys[] = {{"CONNECT_NAME", true, 64}, {"SERVER_TYPE", false, 15}, {"DLL_NAME", true, 15}, {"TIME_OUT", false, 9}};
    for (const Key& k : keys) {
        const std::string v = value(k.name);
        const std::string where = file + ": [server] " + k.name;
        if (k.required && v.empty()) return where + " is missing or empty";
        if (v.size() > k.longest)
            return where + " \"" + v + "\" is longer than " + std::to_string(k.longest) +
                   " characters (text after a value is part of it: comments go on lines of their own)";
    }
    const std::string dll = value("DLL_NAME");
    if (dll.find('.') == std::string::npos && dll.size() > 11)
        return file + ": [server] DLL_NAME \"" + dll + "\" leaves no room for .DLL (11 characters at most without it)";
    return file + ": the client cannot use it";
}

// What keeps a file from being written at path, as far as can be seen from outside: "" when
// nothing can be seen.
std::string whyNotWritable(const std::string& path) {
    struct stat sb{};
    if (::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return ": it is a directory";
    const std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0) return ": " + dir + ": " + std::strerror(errno);
    return "";
}

// Writes the letter as a multi-page TIFF at path: T.6 where the codec is built, else PackBits.
bool writeLetter(const std::string& path, const std::vector<demo::BitonalPage>& pages, const char** coding) {
    AccessorHandle acc = nullptr;
    const std::string of = " of " + path;
    GrxStatus opened = GrxAccessFormat("TIFF", path.c_str(), "w!", &acc);
    if (!check(opened, "opening " + path + " for writing (GrxAccessFormat)", opened ? whyNotWritable(path) : "")) {
        if (acc) GrxAccessClose(acc);
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < pages.size(); ++i) {
        const demo::BitonalPage& p = pages[i];
        ok = check(GrxAccessInsertSubImage(acc, static_cast<int16_t>(i), static_cast<int16_t>(p.width),
                                           static_cast<int16_t>(p.height), "SINGLE", 1, nullptr),
                   "GrxAccessInsertSubImage" + of);
        TiffCompressionTag c{TC_T6, 0};
        *coding = "CCITT Group 4";
        if (ok && GrxAccessSetTag(acc, TT_COMPRESSION, &c) != GRX_OK) {
            c = {TC_PACKBITS, 0};
            *coding = "PackBits";
            ok = check(GrxAccessSetTag(acc, TT_COMPRESSION, &c), "GrxAccessSetTag (compression)" + of);
        }
        ok = ok && check(GrxAccessSetHResolution(acc, 20000, GRX_UNIT_INCH), "GrxAccessSetHResolution" + of) &&
             check(GrxAccessSetVResolution(acc, 20000, GRX_UNIT_INCH), "GrxAccessSetVResolution" + of);
        char docName[] = "Letter of 21 December";
        TiffDocumentTag doc{docName, static_cast<int16_t>(pages.size())};
        std::string name = "page " + std::to_string(i + 1);
        TiffPageNameTag page{name.data(), static_cast<int16_t>(i)};
        char software[] = "Ombrel demo";
        TiffDescriptionTag desc{nullptr, software, nullptr, nullptr};
        ok = ok && check(GrxAccessSetTag(acc, TT_DOCUMENT, &doc), "GrxAccessSetTag (document)" + of) &&
             check(GrxAccessSetTag(acc, TT_PAGE_NAME, &page), "GrxAccessSetTag (page name)" + of) &&
             check(GrxAccessSetTag(acc, TT_DESCRIPTION, &desc), "GrxAccessSetTag (description)" + of);
        int16_t bw = 0, bh = 0;
        ok = ok && check(GrxAccessGetIdealBlockSize(acc, &bw, &bh), "GrxAccessGetIdealBlockSize" + of);
        for (int y = 0; ok && y < p.height; y += bh) {
            int16_t h = static_cast<int16_t>(std::min<int>(bh, p.height - y));
            ok = check(GrxAccessPutRect(acc, GrxRect{0, static_cast<int16_t>(y), static_cast<int16_t>(p.width), h},
                                        p.rows.data() + std::size_t(y) * p.rowBytes(), static_cast<int16_t>(p.rowBytes()), 0, 0),
                       "GrxAccessPutRect" + of);
        }
    }
    GrxStatus closed = GrxAccessClose(acc);
    return ok && check(closed, "GrxAccessClose" + of);
}

// Writes one bitonal page as a raw PBM file (P4) through the toolkit's PBM format.
bool writePbm(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rows) {
    AccessorHandle acc = nullptr;
    bool ok = check(GrxAccessFormat("PBM", path.c_str(), "w!", &acc), "GrxAccessFormat (PBM)") &&
              check(GrxAccessInsertSubImage(acc, 0, static_cast<int16_t>(w), static_cast<int16_t>(h), "SINGLE", 1, "RAWBITS"),
                    "GrxAccessInsertSubImage (PBM)") &&
              check(GrxAccessPutRect(acc, GrxRect{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)}, rows.data(),
                                     static_cast<int16_t>((w + 7) / 8), 0, 0),
                    "GrxAccessPutRect (PBM)");
    GrxStatus closed = acc ? GrxAccessClose(acc) : GRX_OK;
    return ok && check(closed, "GrxAccessClose (PBM)");
}

std::string readAll(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The rows of the current page of the accessor as the image object holds them.
bool pageRows(AccessorHandle acc, ImageHandle img, int w, int h, std::vector<std::uint8_t>* rows) {
    int bpr = (w + 7) / 8;
    rows->assign(std::size_t(bpr) * h, 0);
    const int band = 64;
    for (int y = 0; y < h; y += band) {
        GrxRect r{0, static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(std::min(band, h - y))};
        std::uint8_t* dst = rows->data() + std::size_t(y) * bpr;
        GrxStatus s = GrxCopyRawData(img, r, dst, static_cast<int16_t>(bpr));
        // Where the image's raw-data copy is not part of the library yet, the rows come from the
        // accessor that the image reads its blocks from.
        if (s == GRX_ERR_UNSUPPORTED) s = GrxAccessGetRect(acc, r, dst, static_cast<int16_t>(bpr), 0, 0);
        if (!check(s, "reading the page's rows from row " + std::to_string(y))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int pageCount = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n", kUsage);
            return 0;
        }
        if (a != "--out" && a != "--pages") return fail("unknown argument: " + a + "\n" + kUsage);
        if (i + 1 >= argc) return fail("missing value after " + a + "\n" + kUsage);
        if (a == "--out") {
            out = argv[++i];
        } else {
            char* end = nullptr;
            pageCount = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end || pageCount < 1 || pageCount > 20)
                return fail("--pages needs a number from 1 to 20, not " + std::string(argv[i]));
        }
    }
    if (out.empty()) return fail("--out DIR is required\n" + std::string(kUsage));
    struct stat sb{};
    if (::stat(out.c_str(), &sb) != 0) return fail("the output directory " + out + ": " + std::strerror(errno));
    if (!S_ISDIR(sb.st_mode)) return fail("the output directory " + out + " is not a directory");
    if (!check(GrxInit(), "GrxInit")) return 1;

    // 1. The document: a letter of scanned pages, written as one TIFF file.
    std::vector<demo::BitonalPage> pages;
    for (int i = 1; i <= pageCount; ++i) pages.push_back(demo::letterPage(i, pageCount));
    std::string letter = out + "/letter.tif";
    const char* coding = "";
    if (!writeLetter(letter, pages, &coding)) return fail("could not write the letter " + letter);
    std::string bytes = readAll(letter);
    std::printf("wrote %s: %d pages of 1700 x 2200 at 200 dpi, %s, %zu bytes\n", letter.c_str(), pageCount, coding,
                bytes.size());

    // 2. Log on and store the document as a new KRV object.
    ClientHandle* client = nullptr;
    KrvStatus ks = KrvClientInit(&client);
    if (ks == KRV_CONFIG_ERROR) return fail("KrvClientInit: " + krvText(ks) + ": " + configProblem());
    if (ks != KRV_SUCCESS) return fail("KrvClientInit: " + krvText(ks));
    char objectId[KRV_OBJECT_ID_SIZE] = "";
    AccessHandleCell* cell = nullptr;
    ks = KrvCreateObject(0, 1, "", client, objectId, &cell);
    if (ks != KRV_SUCCESS) return fail("KrvCreateObject: " + krvText(ks));
    for (std::size_t done = 0; done < bytes.size();) {
        auto n = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size() - done, 16000));
        std::uint16_t written = 0;
        ks = KrvWriteObject(cell, bytes.data() + done, n, &written);
        if (ks != KRV_SUCCESS || written != n) return fail("KrvWriteObject: " + krvText(ks));
        done += n;
    }
    KrvCloseObject(cell, 0);
    std::printf("stored it on the KRV server as object %s\n", objectId);

    // 3. The main road: open the object through the toolkit by descriptor and read every page.
    KrvObjectRecord record{};
    std::memcpy(record.objectId, objectId, sizeof record.objectId);
    record.objectId[sizeof record.objectId - 1] = 0;
    record.clientHandle = client;
    record.accessMode = KRV_MODE_READ;
    record.priority = 1;
    ImageNameDescriptor descriptor{IMAGE_NAME_KRV_OBJECT, &record};
    AccessorHandle acc = nullptr;
    GrxStatus gs = GrxAccessFormat("TIFF", reinterpret_cast<const char*>(&descriptor), "r", &acc);
    if (gs != GRX_OK) {
        if (acc) GrxAccessClose(acc);
        return fail("opening KRV object " + std::string(objectId) + " as TIFF (GrxAccessFormat) failed: " + grxText(gs) +
                    ", KRV status " + krvText(record.lastStatus));
    }
    int16_t count = 0;
    GrxAccessGetCount(acc, &count);
    std::printf("opened object %s from the server through the toolkit: %d pages\n", objectId, count);
    int differing = 0;
    for (int16_t i = 0; i < count; ++i) {
        const std::string page = "page " + std::to_string(i + 1) + " of KRV object " + objectId;
        if (!check(GrxAccessSelectSubImage(acc, i, nullptr), "selecting " + page)) return 1;
        ImageHandle img = nullptr;
        if (!check(GrxReadSubImage(acc, &img), "reading " + page)) return 1;
        int16_t w = 0, h = 0;
        const char* type = nullptr;
        uint16_t hres = 0, vres = 0;
        GrxGetImageSize(img, &w, &h);
        GrxGetPixelType(img, &type);
        GrxAccessGetResolution(acc, GRX_UNIT_INCH, &hres, &vres);
        std::vector<std::uint8_t> rows;
        if (!pageRows(acc, img, w, h, &rows)) return 1;
        GrxDestroyImage(img);
        bool same = i < pageCount && w == pages[i].width && h == pages[i].height && rows == pages[i].rows;
        differing += same ? 0 : 1;

        // The page as a PBM file and as a one-page TIFF, both for any viewer.
        std::string stem = out + "/page-" + std::to_string(i + 1);
        if (!writePbm(stem + ".pbm", w, h, rows)) return fail("cannot write " + stem + ".pbm");
        demo::BitonalPage copy;
        copy.width = w;
        copy.height = h;
        copy.rows = rows;
        const char* c2 = "";
        if (!writeLetter(stem + ".tif", {copy}, &c2)) return fail("cannot write " + stem + ".tif");
        std::printf("  page %d: %d x %d %s at %u x %u dpi -> %s.pbm, %s.tif (%s)\n", i + 1, w, h, type ? type : "?",
                    hres / 100, vres / 100, stem.c_str(), stem.c_str(), same ? "same pixels as drawn" : "PIXELS DIFFER");
    }
    GrxAccessClose(acc);
    if (record.hObject) KrvCloseObject(record.hObject, 0);
    ks = KrvClientExit(client);
    if (ks != KRV_SUCCESS) fail("KrvClientExit: " + krvText(ks));
    if (differing || count != pageCount) return fail(std::to_string(differing) + " pages differ from the drawn letter");
    std::printf("all %d pages read back from the server match the letter\n", count);
    return 0;
}
