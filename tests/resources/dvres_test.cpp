// dvres as its users read it: the 446 texts through RESDLL, the KRV result rule, the menu and the
// accelerators (decoded from their compiled layouts), the dialog template headers, the pictures,
// the translation tables against glibc's iconv, the OLE presentation object, and the image read
// back with windres.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/resources/dib.h"
#include "platform/resources/resources.h"
#include "tests/resources/rcreadback.h"
#include "tests/support/process.h"
#include "zbrutil.h"

namespace {

using plat::MAKEINTRESOURCE;
using Bytes = std::vector<std::uint8_t>;

// Checks the resource library from two sides: string tests ask RESDLL for texts by id, while
// layout tests copy a raw resource into a byte vector and walk it at fixed offsets. The Dvres
// fixture loads the library once for the whole suite, and its tests share that one handle.
// golden() supplies the reference texts, loaded() the stored ones, and resource() the bytes that
// u16, utf16z and decodeMenu then read as little-endian words. The picture tests go through the
// plat::res loaders instead, and the last two tests look at the library as a whole through its
// resource listing and its image.
std::map<unsigned, std::string> golden() {
    std::map<unsigned, std::string> out;
    std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/resources/dvres_strings.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # carry no entry. Each remaining line must hold a
        // decimal id, a tab and the text, because the tab position splits the two below.
        if (line.empty() || line[0] == '#') continue;
        auto tab = line.find('\t');
        std::string text;
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            // A backslash takes the next character with it, so the two characters \t become one
            // tab and a doubled backslash becomes a single one. A lone backslash at the end of a
            // line has nothing to take and is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char e = line[++i];
                text += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            } else {
                text += line[i];
            }
        }
        // A repeated id replaces the earlier text, so a duplicate in the list shows up as a map
        // smaller than the 446 entries the test asks for. A list that cannot be opened gives an
        // empty map and is caught by the same check.
        out[static_cast<unsigned>(std::stoul(line.substr(0, tab)))] = text;
    }
    return out;
}

// Holds the library open from the first test of the suite to the last. Tests must not unload it
// themselves, since lib() hands out the one shared instance and the later tests rely on it.
class Dvres : public ::testing::Test {
protected:
    // LoadDllLib answers 1 when the library is there. The cast is needed because a string literal
    // is const and the parameter is a plain char pointer.
    static void SetUpTestSuite() { ASSERT_EQ(RESDLL::LoadDllLib(const_cast<char*>("C:\\OMBREL\\DVRES.DLL")), 1); }
    static void TearDownTestSuite() { RESDLL::UnloadDllLib(); }
    plat::HINSTANCE lib() const { return RESDLL::Inst(); }

    // Returns a private copy of a named resource's bytes, so callers can index it after the handle
    // has been freed. A name that is not found gives an empty vector, which is why the tests
    // assert the size before they read offsets.
    Bytes resource(const char* name, std::uint16_t type) const {
        plat::HRSRC r = plat::FindResource(lib(), name, MAKEINTRESOURCE(type));
        if (!r) return {};
        plat::HGLOBAL g = plat::LoadResource(lib(), r);
        const auto* p = static_cast<const std::uint8_t*>(plat::LockResource(g));
        // The copy has to be made before FreeResource, as p points into the loaded resource and
        // not into memory of our own. The length comes from the resource entry, so zero bytes
        // inside the data are kept.
        Bytes b(p, p + plat::SizeofResource(lib(), r));
        plat::FreeResource(g);
        return b;
    }
};

// Fetches one text through RESDLL, using the returned count as the length. A count of zero or less
// becomes an empty string, so a missing id and an empty text look the same to the tests; they use
// empty() to mean that no text is stored.
std::string loaded(unsigned id) {
    char buf[512];
    int n = RESDLL::LoadDllString(static_cast<int>(id), buf, sizeof buf);
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

TEST_F(Dvres, The446TextsEqualTheGoldenList) {
    const auto gold = golden();
    // Guards the loop below: with an empty or shortened list it would pass while comparing little
    // or nothing.
    ASSERT_EQ(gold.size(), 446u);
    for (const auto& [id, text] : gold) EXPECT_EQ(loaded(id), text) << id;
    int stored = 0;
    // Probes ids 1 to 65534 and counts those with a text. The loop above shows that the listed
    // texts are right; this count shows that there are no others, since one extra id would make it
    // 447.
    for (unsigned id = 1; id < 65535; ++id) stored += !loaded(id).empty();
    EXPECT_EQ(stored, 446);
    EXPECT_EQ(loaded(4403), "");
    // This gap matters to the KRV rule: result 0xF058 maps to 10628, finds nothing there and falls
    // back to the general text.
    EXPECT_EQ(loaded(10628), "");
    // Texts kept as they stand.
    EXPECT_NE(loaded(6443).find("avilable"), std::string::npos);
    EXPECT_NE(loaded(7603).find("you printer"), std::string::npos);
    EXPECT_NE(loaded(10638).find("Insure"), std::string::npos);
    EXPECT_EQ(loaded(35), "E&xit && return to %s\tAlt+F4");
    EXPECT_NE(loaded(1603).find("the \\WINDOWS directory"), std::string::npos);
    EXPECT_EQ(loaded(6416), loaded(6417));
    EXPECT_EQ(loaded(6708), loaded(6709));
    // The application group holds 31 texts.
    int app = 0;
    // These 17 ids and the 14 from 32 to 45 make up the 31. The ids left out between 15 and 32 are
    // not probed here, but the full count above covers them.
    for (unsigned id : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 21u, 23u, 25u})
        app += !loaded(id).empty();
    for (unsigned id = 32; id <= 45; ++id) app += !loaded(id).empty();
    EXPECT_EQ(app, 31);
    // The status-line help of command c is 9100 + c.
    for (unsigned c : {95u, 98u, 103u, 212u, 236u, 253u, 308u}) EXPECT_FALSE(loaded(9100 + c).empty()) << c;
    // The rule gives an id for any command, but not each command has a help text: 96 leads to
    // 9196, which must come back empty.
    for (unsigned c : {96u, 97u, 99u, 100u, 101u}) EXPECT_TRUE(loaded(9100 + c).empty()) << c;
}

TEST_F(Dvres, KrvResultsFindTheirTexts) {
    // Mirrors the rule that turns a KRV result into a string id. Zero has its own text, 10600;
    // other results are shifted by 14636 and cut to 16 bits, and if no text is stored under that
    // id, 11266 is used.
    auto textFor = [](unsigned result) -> unsigned {
        // The sum is meant to wrap. For 0xF03D, 61501 + 14636 = 76137, and the mask leaves 76137 -
        // 65536 = 10601. That equals 61501 - 50900, the form the expectations below use.
        unsigned id = result == 0 ? 10600 : (result + 14636) & 0xFFFF;
        return loaded(id).empty() ? 11266 : id;
    };
    EXPECT_EQ(textFor(0), 10600u);
    for (unsigned c = 0xF03D; c <= 0xF063; ++c) EXPECT_EQ(textFor(c), c == 0xF058 ? 11266u : c - 50900) << std::hex << c;
    for (unsigned c = 0xF0A1; c <= 0xF0A3; ++c) EXPECT_EQ(textFor(c), c - 50900);
    // These values lie on the edges of the two ranges, in the one hole, or far outside. Result 1
    // becomes 14637 without wrapping and finds no text, so it too ends at 11266.
    for (unsigned c : {0xF058u, 0xF064u, 0xF0A0u, 0xF0A4u, 1u, 0x8000u}) EXPECT_EQ(textFor(c), 11266u) << std::hex << c;
}

// ---- menu and accelerators, read from their compiled layouts ----

std::string utf16z(const Bytes& b, std::size_t& pos) {
    // Reads 16-bit units from pos up to a zero unit and leaves pos just behind that terminator, so
    // the caller can go on with the next field. If the data ends first, it returns what it has
    // read so far.
    std::string s;
    while (pos + 1 < b.size()) {
        unsigned u = b[pos] | b[pos + 1] << 8;
        pos += 2;
        if (!u) break;
        // Keeps only the low byte of the unit, which is enough for the plain ASCII texts compared
        // here. A character above 0xFF would lose its high byte.
        s += static_cast<char>(u);
    }
    return s;
}
// Little-endian word at pos, or 0 when it would run past the end. A zero from here can therefore
// mean missing data, so tests check sizes separately. The result is unsigned, which lets callers
// shift a high word left by 16 without touching a sign bit.
unsigned u16(const Bytes& b, std::size_t pos) { return pos + 1 < b.size() ? (b[pos] | b[pos + 1] << 8) : 0; }

// One line per item: indent, then "P text", "-", or "id text" with " (grayed)".
void decodeMenu(const Bytes& b, std::size_t& pos, int depth, std::vector<std::string>& out) {
    // Reads one menu level per call. pos is shared by reference, so when a nested call returns,
    // the outer loop continues right behind the popup's last item.
    for (;;) {
        if (pos + 2 > b.size()) return;
        unsigned flags = u16(b, pos);
        pos += 2;
        std::string line(static_cast<std::size_t>(2 * depth), ' ');
        // A popup entry has flags and text but no id word, while a plain item has an id between
        // the two. Reading the wrong form would shift pos by two bytes and garble all that
        // follows.
        if (flags & 0x10) {
            out.push_back(line + "P " + utf16z(b, pos) + ((flags & 1) ? " (grayed)" : ""));
            decodeMenu(b, pos, depth + 1, out);
        } else {
            unsigned id = u16(b, pos);
            pos += 2;
            std::string text = utf16z(b, pos);
            // A separator is stored as id 0 with an empty text and is written as a bare dash,
            // whatever its gray bit says. An ordinary item at depth 1 becomes, for example, two
            // spaces followed by "100 Open".
            out.push_back(line + (id == 0 && text.empty() ? "-" : std::to_string(id) + " " + text + ((flags & 1) ? " (grayed)" : "")));
        }
        // 0x80 marks the last entry of this level. For a popup the test comes after its children
        // have been read, and uses the popup's own flags, so a closing popup ends its parent's
        // level only once its submenu is done.
        if (flags & 0x80) return;
    }
}

TEST_F(Dvres, MenuItemsInOrderWithTheirFlags) {
    Bytes m = resource("InitZBRMenu", plat::RT_MENU);
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(u16(m, 0), 0u);
    // The second header word gives the number of extra header bytes, so the first item starts at 4
    // plus that value.
    std::size_t pos = 4 + u16(m, 2);
    std::vector<std::string> items;
    decodeMenu(m, pos, 0, items);
    // Ending exactly at the size shows that the end marks closed each level in the right place,
    // with no bytes left over and none missing.
    EXPECT_EQ(pos, m.size());
    const char* expected[] = {
        "P &File", "  95 &New\tCtrl+N", "  100 Open", "  101 Close (grayed)", "  -", "  98 &Save (grayed)",
        "  99 Save As... (grayed)", "  -", "  103 &Print... (grayed)", "  104 P&rinter Setup...", "  -", "  P &Send",
        "    106 &Fax... (grayed)", "    109 &OCR... (grayed)", "    96 &Mail... (grayed)", "  -", "  107 &Insert... (grayed)",
        "  108 &Export... (grayed)", "  -", "  122 Se&lect Source... (grayed)", "  123 &Acquire... (grayed)", "  -",
        "  97 Configure KRV...", "  225 Stored in &KRV (grayed)", "  P S&torage Profile", "    111 Group &1 (grayed)", "  -",
        "  212 E&xit\tAlt+F4", "P &Edit", "  213 &Undo\tAlt+Backspace (grayed)", "  214 &Cut\tShift+Del (grayed)",
        "  215 C&opy\tCtrl+Ins (grayed)", "  216 &Paste\tShift+Ins (grayed)", "  217 D&elete\tDel (grayed)", "  -",
        "  219 &Select All Pages\tAlt+F2 (grayed)", "  220 &Deselect All Pages\tAlt+F3 (grayed)", "  -",
        "  222 Select Re&gion (grayed)", "P &View", "  230 &1 Page (grayed)", "  231 &2 Pages (grayed)",
        "  232 &4 Pages (grayed)", "  233 &Next Page\tCtrl+PgDn (grayed)", "  234 &Previous Page\tCtrl+PgUp (grayed)",
        "  235 &Go To Page... (grayed)", "  P &Size Page", "    236 &Original Size (grayed)", "    237 To &Window (grayed)",
        "    238 &Horizontally  (grayed)", "    239 &Vertically (grayed)", "  -", "  241 Enhance &Image (grayed)",
        "  242 Re&verse Contrast (grayed)", "  -", "  244 &Zoom In (grayed)", "  246 Zoo&m Out (grayed)",
        "  245 Z&oom to Original (grayed)", "  -", "  248 Rotate &Right (grayed)", "  249 Rotate &Left (grayed)", "  -",
        "  251 &Annotations (grayed)", "  252 &Edit Mode\tCtrl+E (grayed)", "  253 Show Qui&ckglyphs (grayed)", "P &Scanner",
        "  260 Se&lect Scanner... (grayed)", "  261 &Scanner Setup... (grayed)", "  -", "  264 Scan &Page\tCtrl+P (grayed)",
        "  265 Scan &All Pages\tCtrl+S (grayed)", "  266 &Rescan Page\tCtrl+R (grayed)", "P &Annotation",
        "  270 &New\tCtrl+A (grayed)", "  271 &Delete (grayed)", "  -", "  273 Find &First (grayed)", "  274 Find Ne&xt (grayed)",
        "  275 Find &Previous (grayed)", "P &Tools", "  280 &Quickglyphs... (grayed)", "  281 &User Preferences...",
        "P &Window", "  290 &Tile\tShift+F4 (grayed)", "  291 &Cascade\tShift+F5 (grayed)", "  -",
        "  293 &Arrange Icons (grayed)", "P \b&Help", "  300 &Contents", "  301 &Search for Help On ...",
        "  306 &How to Use Help", "  -", "  308 &About..."};
    EXPECT_EQ(items, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST_F(Dvres, AcceleratorsInOrder) {
    Bytes a = resource("zbraccelerators", plat::RT_ACCELERATOR);
    // Each entry takes 8 bytes: flags, key and command id as words, then one word of padding. So
    // 23 entries make 184 bytes, and entry i starts at 8 * i.
    ASSERT_EQ(a.size(), 23u * 8);
    // The flag bits of an entry: virtual key, Shift, Ctrl and Alt. A Ctrl key combination such as
    // the first row therefore reads 1 | 8 = 9.
    enum { V = 1, S = 4, C = 8, A = 0x10 };
    const unsigned expected[][3] = {
        {V | C, 'N', 95},     {V | A, 0x73, 212},   {V | A, 0x08, 213},   {V | S, 0x2E, 214},   {V | C, 0x2D, 215},
        {V | S, 0x2D, 216},   {V, 0x2E, 217},       {V | A, 0x71, 219},   {V | A, 0x72, 220},   {V | C, 'L', 223},
        {V | C, 'M', 224},    {V | C, 'E', 252},    {V | C, 'P', 264},    {V | C, 'S', 265},    {V | C, 'R', 266},
        {V | C, 0x22, 233},   {V | C, 0x21, 234},   {V | C, 'A', 270},    {V | A, 0x74, 61728}, {V | A, 0x76, 61456},
        {V | A, 0x77, 61440}, {V | A, 0x78, 61472}, {V | A, 0x79, 61488}};
    for (std::size_t i = 0; i < 23; ++i) {
        SCOPED_TRACE(i);
        // The mask removes the 0x80 end mark, which is checked on its own in the next line;
        // without it the last entry would not equal its row.
        EXPECT_EQ(u16(a, 8 * i) & 0x7F, expected[i][0]);
        EXPECT_EQ((u16(a, 8 * i) & 0x80) != 0, i == 22);  // the last entry's mark
        EXPECT_EQ(u16(a, 8 * i + 2), expected[i][1]);
        EXPECT_EQ(u16(a, 8 * i + 4), expected[i][2]);
    }
}

// ---- dialog template headers ----

TEST_F(Dvres, DialogHeaders) {
    // Only the style bits these templates use are named. CAP contains the DLG bit, so rows with a
    // caption do not list DLG as well. SF says that a point size and a face name follow the
    // caption, and just the two rows that set it carry a font.
    const std::uint32_t P = 0x80000000, VIS = 0x10000000, CAP = 0x00C00000, DLG = 0x00400000, SYS = 0x00080000,
                        MIN = 0x00020000, MF = 0x80, SF = 0x40;
    struct Row {
        const char* name;
        std::uint32_t style;
        int x, y, w, h;
        const char* caption;
        const char* font;
        unsigned items;
    } rows[] = {
        {"PRINT", P | CAP | SYS | MF, 104, 68, 156, 139, "Print", nullptr, 18},
        {"PRTSETUP", P | CAP | SYS | MF, 94, 62, 181, 88, "Select Printer", nullptr, 5},
        {"ABORT", P | MF, 147, 19, 108, 51, "", nullptr, 2},
        {"EXPCANCL", P | VIS | DLG, 146, 62, 124, 86, "", nullptr, 5},
        {"GOTOPAGE", P | CAP | SYS, 148, 120, 118, 67, "Go To Page", nullptr, 4},
        {"KRVWAIT", P | DLG, 94, 58, 111, 58, "", nullptr, 2},
        {"KRV_AUTO", P | CAP | SYS | MF, 78, 51, 235, 122, "Merovan Tabrix: Document Imaging", nullptr, 7},
        {"KRV_PENDING", P | CAP | SYS | MF, 95, 53, 234, 123, "Merovan Tabrix: Document Imaging", nullptr, 7},
        {"KRV_MANUAL", P | CAP | SYS | MF, 86, 50, 236, 125, "Merovan Tabrix: Document Imaging", nullptr, 7},
        {"KRV_WAN", P | CAP | SYS | MF, 93, 60, 234, 103, "Merovan Tabrix: Document Imaging", nullptr, 5},
        {"SGCHOOSE", P | VIS | CAP | SYS | MF | SF, 167, 67, 151, 100, "Choose Storage Group", "8 MS Sans Serif", 4},
        {"SENDFAX", P | CAP | SYS | MF, 106, 28, 196, 158, "Send Fax", nullptr, 18},
        {"OCR", P | CAP | SYS | MF, 106, 47, 200, 125, "Send OCR", nullptr, 13},
        {"SETSCANPARAM", P | CAP | MF | SF, 36, 66, 308, 148, "Scanner Settings", "8 Helv", 41},
        {"SHAREDSCANNER", P | CAP | SYS | MIN, 19, 41, 304, 246, "Merovan Tabrix: Document Imaging Shared Scanner", nullptr, 12},
        {"PREFERENCES", P | CAP | SYS, 10, 35, 194, 65, "Shared Scanner Preferences", nullptr, 4},
        {"USERPREF", P | CAP | SYS | MF, 23, -13, 266, 201, "User Preferences", nullptr, 36},
    };
    int dialogs = 0;
    // Type "5" is the listing's form of RT_DIALOG. The count ties the table to the library: a
    // dialog added without a row here makes it 18.
    for (const auto& r : plat::test::listResources(lib())) dialogs += r.type == "5";
    EXPECT_EQ(dialogs, 17);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes d = resource(r.name, plat::RT_DIALOG);
        ASSERT_GE(d.size(), 22u);
        // The style is a 32-bit value stored low word first. The extended style in bytes 4 to 7 is
        // not compared, which is why the next read is at 8.
        EXPECT_EQ(u16(d, 0) | u16(d, 2) << 16, r.style);
        EXPECT_EQ(u16(d, 8), r.items);
        EXPECT_EQ(static_cast<std::int16_t>(u16(d, 10)), r.x);
        // Coordinates are signed words. USERPREF stores its y as 0xFFF3, which would read as 65523
        // without the cast and is -13 with it.
        EXPECT_EQ(static_cast<std::int16_t>(u16(d, 12)), r.y);
        EXPECT_EQ(static_cast<std::int16_t>(u16(d, 14)), r.w);
        EXPECT_EQ(static_cast<std::int16_t>(u16(d, 16)), r.h);
        // The fixed part of the header is 18 bytes long. Menu, class, caption and font follow with
        // varying length, so from here on they must be read in order with a moving pos.
        std::size_t pos = 18;
        EXPECT_EQ(u16(d, pos), 0u);  // no menu
        pos += 2;
        EXPECT_EQ(u16(d, pos), 0u);  // no class of its own
        pos += 2;
        EXPECT_EQ(utf16z(d, pos), r.caption);
        if (r.font) {
            // The point size has to be taken and stepped over before the face name is read, since
            // utf16z starts at pos. The joined form is "8 Helv", for example.
            unsigned points = u16(d, pos);
            pos += 2;
            EXPECT_EQ(std::to_string(points) + " " + utf16z(d, pos), r.font);
        }
    }
}

// ---- pictures ----

TEST_F(Dvres, CursorsIconsAndBitmapsHaveTheirSizesDepthsAndHotSpots) {
    // The pair after each name is the hot spot. Five cursors have it in the middle at 16, 16;
    // ANNOTATION_CUR has it at the left edge, 0, 15.
    const std::pair<const char*, std::pair<int, int>> cursors[] = {
        {"PAGE_CUR", {16, 16}},     {"PAGES_CUR", {16, 16}},    {"NODROP_CUR", {16, 16}},
        {"SCROLLUP_CUR", {16, 16}}, {"SCROLLDN_CUR", {16, 16}}, {"ANNOTATION_CUR", {0, 15}}};
    for (const auto& [name, hot] : cursors) {
        SCOPED_TRACE(name);
        auto c = plat::res::loadIconGroup(lib(), name, true);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->hotX, hot.first);
        EXPECT_EQ(c->hotY, hot.second);
        EXPECT_EQ(c->image.width, 32);
        EXPECT_EQ(c->image.height, 32);
        EXPECT_EQ(c->image.bitsPerPixel, 1);
    }
    for (const char* name : {"DOCICON", "_MINM", "_MINMCH", "SHAREDSCANNER", "ANNOTATE_ICON", "ACTIVEANN_ICON"}) {
        SCOPED_TRACE(name);
        auto i = plat::res::loadIconGroup(lib(), name, false);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->image.width, 32);
        EXPECT_EQ(i->image.height, 32);
        EXPECT_EQ(i->image.bitsPerPixel, 4);
    }
    EXPECT_TRUE(plat::res::loadIconGroup(lib(), loaded(8).c_str(), false));  // string 8 names the document icon
    struct Bitmap {
        // The name is the lookup key, so its spelling must match the stored one, as with the three
        // Ns in ANNNOTATE_BMP.
        const char* name;
        int w, h, bpp;
    } bitmaps[] = {{"ANNNOTATE_BMP", 32, 32, 4}, {"ACTIVEANN_BMP", 32, 32, 4}, {"PORTRAIT_BMP", 48, 64, 1},
                   {"LANDSCAPE_BMP", 64, 48, 1}, {"LINK_BMP", 40, 40, 8},      {"EMBED_BMP", 40, 40, 8},
                   {"OLEEMBED_BMP", 40, 40, 4},  {"OLELINK_BMP", 40, 40, 4},  {"UPARROWBTTNUP", 20, 20, 4},
                   {"UPARROWBTTNDN", 20, 20, 4}, {"UPARROWBTTNGRAY", 20, 20, 4}, {"DNARROWBTTNUP", 20, 20, 4},
                   {"DNARROWBTTNDN", 20, 20, 4}, {"DNARROWBTTNGRAY", 20, 20, 4}, {"CHECKBOX", 32, 32, 4},
                   {"POINTER", 32, 32, 4},       {"RARROWUP", 32, 32, 4},     {"RARROWDN", 32, 32, 4},
                   {"RARROWGRAY", 32, 32, 4},    {"LARROWUP", 32, 32, 4},     {"LARROWDN", 32, 32, 4}};
    for (const Bitmap& b : bitmaps) {
        SCOPED_TRACE(b.name);
        auto d = plat::res::loadBitmap(lib(), b.name);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->width, b.w);
        EXPECT_EQ(d->height, b.h);
        EXPECT_EQ(d->bitsPerPixel, b.bpp);
    }
    int count = 0;
    // Type "2" is RT_BITMAP. The table has 21 rows, so an equal count means no bitmap goes
    // unchecked.
    for (const auto& r : plat::test::listResources(lib())) count += r.type == "2";
    EXPECT_EQ(count, 21);
    // The left arrow has no gray form, unlike the right one, and asking for it must give an empty
    // result.
    EXPECT_FALSE(plat::res::loadBitmap(lib(), "LARROWGRAY"));
}

TEST_F(Dvres, TheDrawnBitmapsReadBackInImageMagick) {
    REQUIRE_TOOL("identify-im6.q16");
    const std::pair<const char*, const char*> files[] = {{"portrait_bmp.bmp", "48 64"}, {"link_bmp.bmp", "40 40"},
                                                         {"uparrowbttnup.bmp", "20 20"}};
    for (const auto& [file, size] : files) {
        // Reads the picture files in the resource source directory and not the compiled library.
        // The output is compared whole, so it must be just "48 64" for the first file.
        auto r = testsupport::run({"identify-im6.q16", "-format", "%w %h", std::string(OMBREL_RES_FILES_DIR) + "/" + file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, size) << file;
    }
}

// ---- data ----

int convert(iconv_t cd, unsigned char c) {
    // Converts one byte and returns the result as 0 to 255, or -1 if the character has no
    // counterpart or does not come out as exactly one byte. The caller replaces -1 with the
    // table's own filler.
    char in = static_cast<char>(c), out[8];
    char* ip = &in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    // A call with null buffers puts the descriptor back in its initial state, so a conversion that
    // failed for one byte cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || op - out != 1) return -1;
    return static_cast<unsigned char>(out[0]);
}

TEST_F(Dvres, Ansi850MatchesIconvButForItsExceptions) {
    Bytes t = resource("ANSI850", plat::RT_RCDATA);
    // Two tables of 256 bytes lie back to back: ANSI to OEM first, then OEM to ANSI from offset
    // 256.
    ASSERT_EQ(t.size(), 512u);
    iconv_t toOem = iconv_open("CP850", "ISO-8859-1");
    iconv_t toAnsi = iconv_open("ISO-8859-1", "CP850");
    ASSERT_NE(toOem, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(toAnsi, reinterpret_cast<iconv_t>(-1));
    // Entries where the stored table differs from iconv. They are applied last, so they win over
    // both the converted value and the filler. 0xDE and 0xFE map to 0xE7 and 0xE8 here, and the
    // second map takes those two back, so the round trip at the end holds for them.
    const std::map<int, int> oemExceptions{{0xD7, 0xFE}, {0xF7, 0xFE}, {0xDE, 0xE7}, {0xFE, 0xE8}};
    const std::map<int, int> ansiExceptions{{0x9E, 0x78}, {0x9F, 0x66}, {0xD5, 0x69}, {0xF2, 0x5F},
                                            {0xF6, 0x2F}, {0xE7, 0xDE}, {0xE8, 0xFE}};
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // ASCII maps to itself, and 0x80 to 0x9F go straight to the filler 0xFE without asking
        // iconv. From 0xA0 on iconv decides, with 0xFE again where it finds no counterpart.
        int oem = c < 0x80 ? c : c < 0xA0 ? 0xFE : convert(toOem, static_cast<unsigned char>(c));
        if (oem < 0) oem = 0xFE;
        if (oemExceptions.count(c)) oem = oemExceptions.at(c);
        EXPECT_EQ(t[c], oem);
        int ansi = c < 0x80 ? c : convert(toAnsi, static_cast<unsigned char>(c));
        // The way back uses a different filler, 0x80, for OEM characters that ISO-8859-1 lacks.
        if (ansi < 0) ansi = 0x80;
        if (ansiExceptions.count(c)) ansi = ansiExceptions.at(c);
        EXPECT_EQ(t[256 + c], ansi);
    }
    iconv_close(toOem);
    iconv_close(toAnsi);
    // The second table inverts the first where the first is one to one.
    for (int c = 0; c < 256; ++c)
        if (t[c] != 0xFE) {
            // Entries holding 0xFE are left out because many inputs share that filler and it
            // cannot lead back to one of them. For 0xDE, t[0xDE] is 0xE7 and t[256 + 0xE7] is 0xDE
            // again.
            EXPECT_EQ(t[256 + t[c]], c) << c;
        }
}

TEST_F(Dvres, OlePresentationObjectHoldsAMetafilePicture) {
    Bytes o = resource("OLEPRESOBJ", plat::RT_RCDATA);
    ASSERT_EQ(o.size(), 2861u);
    auto u32 = [&](std::size_t p) { return u16(o, p) | u16(o, p + 2) << 16; };
    EXPECT_EQ(u32(0), 0x0501u);
    EXPECT_EQ(u32(4), 5u);
    EXPECT_EQ(u32(8), 13u);
    // The length 13 counts the 12 letters and the closing zero byte, which the explicit size keeps
    // in the comparison. It also puts the next field at 12 + 13 = 25.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&o[12]), 13), std::string("METAFILEPICT", 13));
    EXPECT_EQ(static_cast<std::int32_t>(u32(25)), 847);
    EXPECT_EQ(static_cast<std::int32_t>(u32(29)), -847);
    // Counts the bytes after this field: 37 + 2824 = 2861, the whole resource. Within it are 8
    // bytes of picture header, 2778 of metafile and 38 that follow.
    EXPECT_EQ(u32(33), 2824u);
    EXPECT_EQ(u16(o, 37), 8u);  // MM_ANISOTROPIC
    EXPECT_EQ(u16(o, 39), 847u);
    EXPECT_EQ(u16(o, 41), 847u);
    const std::size_t mf = 45;
    EXPECT_EQ(u16(o, mf + 2), 9u);                       // header size in words
    EXPECT_EQ(u16(o, mf + 6) | u16(o, mf + 8) << 16, 2778u / 2);  // metafile size in words
    std::vector<unsigned> functions;
    // Records start behind the 18-byte header, the 9 words checked above. Each begins with its
    // size in words as a 32-bit value, followed by its function number.
    std::size_t pos = mf + 18;
    while (pos + 6 <= mf + 2778) {
        std::uint32_t words = u16(o, pos) | u16(o, pos + 2) << 16;
        functions.push_back(u16(o, pos + 4));
        // A record is at least its own 6-byte head, or 3 words. Stopping on less also keeps the
        // loop moving, as a size of 0 would leave pos where it is for ever.
        ASSERT_GE(words, 3u);
        pos += 2 * words;
    }
    // The sizes must add up to the metafile's end exactly; a wrong one would stop short of it or
    // run past it.
    EXPECT_EQ(pos, mf + 2778);
    EXPECT_EQ(functions, (std::vector<unsigned>{0x02FB, 0x012D, 0x0103, 0x020B, 0x020C, 0x0F43, 0x0000}));
    EXPECT_EQ(o.size() - (mf + 2778), 38u);
}

// ---- the library and its image ----

TEST_F(Dvres, WepAnswers1AndNoNameIsStoredTwice) {
    // Ordinal 1 is looked up by number and called through a 16-bit signature, so the cast must
    // match the exported function's parameter and result.
    auto wep = reinterpret_cast<std::int16_t (*)(std::int16_t)>(plat::GetProcAddressByOrdinal(lib(), 1));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& r : plat::test::listResources(lib())) {
        std::string name = r.name;
        // Names are compared in upper case because resource lookup ignores case, so two spellings
        // of one name would clash. The cast to unsigned char keeps toupper within its defined
        // range for bytes above 0x7F.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The type is part of the key: SHAREDSCANNER is both an icon and a dialog, and that is
        // allowed. insert reports false in second when the pair is already there.
        EXPECT_TRUE(seen.insert({r.type, name}).second) << r.type << " " << r.name;
    }
}

TEST_F(Dvres, WindresReadsTheImageBackAsOurIndexHoldsIt) {
    REQUIRE_WINDRES();
    rctest::expectReadBackMatches(lib(), OMBREL_RES_FILE, 446);
}

}  // namespace
