// The main road over TCP against krvserver: TIFF documents stored as KRV objects are opened
// through the toolkit by image-name descriptor and read with GrxReadSubImage and the accessor
// calls; a TIFF is written into a new object through the toolkit; and the demonstration program
// does the whole main job.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "grx.h"
#include "krvapi.h"
#include "tests/grx/formats/tiff/tiff_samples.h"
#include "tests/support/krvsetup.h"
#include "tests/support/process.h"

namespace {

using tiffsamples::tool;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a running server, an initialised toolkit and a logged-on client. The helpers
// store and fetch raw objects through the client calls alone, so a test can check the toolkit's
// view of an object against its plain bytes.
class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The macro returns from SetUp when a tool is missing, before the server is started.
        // TearDown still runs then, with client null.
        REQUIRE_TOOL("tiffcp");
        REQUIRE_TOOL("tifftopnm");
        REQUIRE_TOOL("convert-im6.q16");
        ASSERT_TRUE(setup.start()) << "krvserver did not start";
        ASSERT_EQ(GrxInit(), GRX_OK);
        ASSERT_EQ(KrvClientInit(&client), KRV_SUCCESS);
    }
    void TearDown() override {
        // The client leaves while the server is still up, so the order of these two lines matters.
        if (client) KrvClientExit(client);
        setup.finish();
    }
    // Stores bytes as a new object; answers its id.
    std::string store(const std::string& bytes) {
        char id[KRV_OBJECT_ID_SIZE] = "";
        AccessHandleCell* cell = nullptr;
        EXPECT_EQ(KrvCreateObject(0, 1, "pw", client, id, &cell), KRV_SUCCESS);
        // The count is 16 bits wide, so the bytes go in pieces of at most 9000: 20000 bytes become
        // 9000, 9000 and 2000. The loop is skipped when the create gave no cell, since the EXPECT
        // above does not stop it.
        for (std::size_t done = 0; cell && done < bytes.size();) {
            auto n = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size() - done, 9000));
            std::uint16_t written = 0;
            EXPECT_EQ(KrvWriteObject(cell, bytes.data() + done, n, &written), KRV_SUCCESS);
            EXPECT_EQ(written, n);
            // Advances by what was asked, not by written, so a short write fails the check but
            // cannot keep the loop going.
            done += n;
        }
        if (cell) {
            EXPECT_EQ(KrvCloseObject(cell, 0), KRV_SUCCESS);
        }
        return id;
    }
    std::string fetch(const std::string& id) {
        AccessHandleCell* cell = nullptr;
        std::string out;
        EXPECT_EQ(KrvOpenObject(id.c_str(), "pw", KRV_MODE_READ, 1, client, &cell), KRV_SUCCESS);
        char buf[8192];
        // got starts at 1 only to enter the loop. It is cleared before each read, and a successful
        // read of no bytes marks the end of the object.
        for (std::uint16_t got = 1; cell && got > 0;) {
            got = 0;
            if (KrvReadObject(cell, buf, sizeof buf, &got) != KRV_SUCCESS) break;
            out.append(buf, got);
        }
        if (cell) KrvCloseObject(cell, 0);
        return out;
    }
    // The caller keeps this record and passes its address in a descriptor. The toolkit reports
    // back through it: the tests read hObject, lastStatus and, after a create, objectId from it.
    KrvObjectRecord record(const std::string& id, std::uint8_t mode) {
        KrvObjectRecord r{};
        std::snprintf(r.objectId, sizeof r.objectId, "%s", id.c_str());
        std::snprintf(r.password, sizeof r.password, "pw");
        r.clientHandle = client;
        r.accessMode = mode;
        r.priority = 1;
        r.createOpenFlag = 1;
        return r;
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = setup.dir.file(name);
        testsupport::writeFile(p, bytes);
        return p;
    }

    testsupport::KrvSetup setup;
    ClientHandle* client = nullptr;
};

// The rows of every page, read as the main program does: select, GrxReadSubImage, the rows.
std::vector<std::string> readPages(AccessorHandle acc) {
    std::vector<std::string> pages;
    int16_t count = 0;
    EXPECT_EQ(GrxAccessGetCount(acc, &count), GRX_OK);
    for (int16_t i = 0; i < count; ++i) {
        // Selecting comes first, because the read and the rectangle calls below take no page
        // number and work on the selected one.
        EXPECT_EQ(GrxAccessSelectSubImage(acc, i, nullptr), GRX_OK);
        ImageHandle img = nullptr;
        EXPECT_EQ(GrxReadSubImage(acc, &img), GRX_OK);
        int16_t w = 0, h = 0, bpr = 0, bw = 0, bh = 0;
        EXPECT_EQ(GrxGetImageSize(img, &w, &h), GRX_OK);
        GrxAccessGetBytesPerRow(acc, w, &bpr);
        GrxAccessGetIdealBlockSize(acc, &bw, &bh);
        // The row stride is the accessor's own bpr, so the buffer may hold fill bits at the end of
        // each row.
        std::string rows(std::size_t(bpr) * h, '\0');
        // Reads in strips of the ideal block height, which must be positive for y to advance. With
        // a height of 16, a page of 90 rows takes five full strips and a last one of 10.
        for (int16_t y = 0; y < h; y = static_cast<int16_t>(y + bh)) {
            int16_t n = static_cast<int16_t>(std::min<int>(bh, h - y));
            EXPECT_EQ(GrxAccessGetRect(acc, GrxRect{0, y, w, n}, &rows[std::size_t(y) * bpr], bpr, 0, 0), GRX_OK);
        }
        GrxDestroyImage(img);
        pages.push_back(rows);
    }
    return pages;
}

TEST_F(MainRoad, TiffDocumentsOnTheServerOpenByDescriptor) {
    // A bitonal T.6 page and a grey LZW page with the predictor, big-endian, in one document.
    Bytes bits = tiffsamples::bitonalRows(203, 150);
    Bytes grey = tiffsamples::greyRows(120, 90);
    std::string a = file("a.pbm", tiffsamples::netpbm("P4", 203, 150, bits));
    std::string b = file("b.pgm", tiffsamples::netpbm("P5", 120, 90, grey));
    std::string im = setup.dir.file("im.tif"), doc = setup.dir.file("doc.tif");
    // Both pictures go into one two-page file first. The suffixes ",0" and ",1" then pick single
    // pages from it, so each can get its own compression, and -a appends the second to the same
    // document.
    ASSERT_EQ(tool({"convert-im6.q16", a, b, im}), "");
    ASSERT_EQ(tool({"tiffcp", "-B", "-c", "g4", im + ",0", doc}), "");
    ASSERT_EQ(tool({"tiffcp", "-a", "-B", "-c", "lzw:2", "-r", "16", im + ",1", doc}), "");
    std::string id = store(testsupport::readFile(doc));

    KrvObjectRecord r = record(id, KRV_MODE_READ);
    // The open call takes a name as const char*, so the descriptor's address is cast to that type.
    // Its first member says which kind of name it is.
    ImageNameDescriptor d{IMAGE_NAME_KRV_OBJECT, &r};
    AccessorHandle acc = nullptr;
    ASSERT_EQ(GrxAccessFormat("TIFF", reinterpret_cast<const char*>(&d), "r", &acc), GRX_OK) << r.lastStatus;
    ASSERT_NE(r.hObject, nullptr) << "the stream opened the object";
    std::vector<std::string> pages = readPages(acc);
    // The accessor is closed before the object it reads from, and closing it leaves that object
    // open.
    EXPECT_EQ(GrxAccessClose(acc), GRX_OK);
    ASSERT_EQ(pages.size(), 2u);
    // Fill bits of the bitonal rows carry nothing.
    for (int y = 0; y < 150; ++y) pages[0][std::size_t(y) * 26 + 25] &= static_cast<char>(0xE0);
    // 203 pixels take 26 bytes, and the last byte holds only pixels 200 to 202. The mask 0xE0
    // above keeps those three top bits, since the expected rows have zeros after them.
    EXPECT_TRUE(pages[0] == std::string(bits.begin(), bits.end()));
    EXPECT_TRUE(pages[1] == std::string(grey.begin(), grey.end()));
    EXPECT_EQ(KrvCloseObject(r.hObject, 0), KRV_SUCCESS) << "the object stays open until the caller closes it";

    // A name that is no object: the open fails and the KRV status is in the record.
    KrvObjectRecord missing = record("OMBREL/KRV/99999999", KRV_MODE_READ);
    ImageNameDescriptor dm{IMAGE_NAME_KRV_OBJECT, &missing};
    AccessorHandle none = nullptr;
    // The failure shows at two levels: the toolkit gives its general open error, and the storage
    // status lands in the record.
    EXPECT_EQ(GrxAccessFormat("TIFF", reinterpret_cast<const char*>(&dm), "r", &none), GRX_ERR_OPEN);
    EXPECT_NE(missing.lastStatus, KRV_SUCCESS);
    if (none) GrxAccessClose(none);
}

TEST_F(MainRoad, ATiffWrittenIntoANewObjectReadsBack) {
    Bytes bits = tiffsamples::bitonalRows(640, 200);
    // An empty id together with "w" asks for a new object, whose id is read from the record after
    // the close.
    KrvObjectRecord r = record("", KRV_MODE_READ_WRITE);
    ImageNameDescriptor d{IMAGE_NAME_KRV_OBJECT, &r};
    AccessorHandle acc = nullptr;
    ASSERT_EQ(GrxAccessFormat("TIFF", reinterpret_cast<const char*>(&d), "w", &acc), GRX_OK) << r.lastStatus;
    // Both pages carry the same pixels, one as T.6 and one as T.4, so a single expected bitmap
    // serves for both.
    for (int16_t page = 0; page < 2; ++page) {
        ASSERT_EQ(GrxAccessInsertSubImage(acc, page, 640, 200, "SINGLE", 1, nullptr), GRX_OK);
        TiffCompressionTag c{page == 0 ? static_cast<uint16_t>(TC_T6) : static_cast<uint16_t>(TC_T4), 2};
        ASSERT_EQ(GrxAccessSetTag(acc, TT_COMPRESSION, &c), GRX_OK);
        // 640 pixels are 80 bytes a row, so the 200 rows go in five strips of 40, and the strip at
        // y = 120 starts at byte 9600.
        for (int16_t y = 0; y < 200; y = static_cast<int16_t>(y + 40))
            ASSERT_EQ(GrxAccessPutRect(acc, GrxRect{0, y, 640, 40}, bits.data() + y * 80, 80, 0, 0), GRX_OK);
    }
    ASSERT_EQ(GrxAccessClose(acc), GRX_OK);
    std::string id = r.objectId;
    ASSERT_FALSE(id.empty()) << "the create gave the object its id";
    // The writer's handle is closed before fetch opens the object again by its id.
    ASSERT_EQ(KrvCloseObject(r.hObject, 0), KRV_SUCCESS);

    // Its bytes are a TIFF that libtiff reads to the same pixels.
    std::string tif = file("back.tif", fetch(id));
    for (int page = 0; page < 2; ++page) {
        std::string one = setup.dir.file("one.tif");
        ASSERT_EQ(tool({"tiffcp", tif + "," + std::to_string(page), one}), "");
        testsupport::RunResult pnm = testsupport::run({"tifftopnm", one});
        // The whole output is compared, header included, so the size must match as well as the
        // pixels.
        EXPECT_TRUE(pnm.out == tiffsamples::netpbm("P4", 640, 200, bits)) << page;
    }
    // A fresh record, so that nothing left over from the create can help the open.
    KrvObjectRecord again = record(id, KRV_MODE_READ);
    ImageNameDescriptor d2{IMAGE_NAME_KRV_OBJECT, &again};
    ASSERT_EQ(GrxAccessFormat("TIFF", reinterpret_cast<const char*>(&d2), "r", &acc), GRX_OK);
    std::vector<std::string> pages = readPages(acc);
    GrxAccessClose(acc);
    ASSERT_EQ(pages.size(), 2u);
    // 640 is a multiple of 8, so these rows have no fill bits and need no mask.
    EXPECT_TRUE(pages[1] == std::string(bits.begin(), bits.end()));
    KrvCloseObject(again.hObject, 0);
}

TEST(MainJob, TheDemonstrationStoresAndReadsBackTheLetter) {
    std::string demo = testsupport::buildProgram("ombrel_demo");
    ASSERT_FALSE(demo.empty());
    testsupport::TempDir dir;
    for (const char* d : {"store", "win", "sys", "tabrix", "out"}) ::mkdir(dir.file(d).c_str(), 0700);
    testsupport::KrvServerProcess server;
    // The server runs on a port of its own choosing. The configuration file names only the host,
    // and the port reaches the program through the environment below.
    ASSERT_TRUE(server.start(dir.file("store")));
    ASSERT_TRUE(testsupport::writeFile(dir.file("krvclint.ini"), "[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\n"));
    ASSERT_TRUE(testsupport::writeFile(dir.file("tabrix/user"), "demo\n"));
    testsupport::RunOptions o;
    o.workingDirectory = dir.path();
    o.setEnv = {{"OMBREL_WINDIR", dir.file("win")}, {"OMBREL_SYSDIR", dir.file("sys")},
                {"OMBREL_TABRIX_DIR", dir.file("tabrix")}, {"OMBREL_KRV_TCP_PORT", std::to_string(server.port())}};
    testsupport::RunResult r = testsupport::run({demo, "--out", dir.file("out")}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("all 3 pages read back from the server match the letter"), std::string::npos) << r.out;
    for (int page = 1; page <= 3; ++page) {
        // File names count pages from 1, unlike the page indexes used above.
        std::string stem = dir.file("out/page-" + std::to_string(page));
        testsupport::RunResult pnm = testsupport::run({"tifftopnm", stem + ".tif"});
        EXPECT_EQ(pnm.exitCode, 0);
        // The PBM file carries a comment in its header; netpbm's own rewrite of it has none.
        testsupport::RunResult pbm = testsupport::run({"pnmtopnm", stem + ".pbm"});
        EXPECT_EQ(pbm.exitCode, 0) << pbm.err;
        EXPECT_EQ(testsupport::readFile(stem + ".pbm").substr(0, 3), "P4 ") << "a raw bitmap, page " << page;
        EXPECT_TRUE(pnm.out == pbm.out) << "page " << page;
    }
}

}  // namespace
