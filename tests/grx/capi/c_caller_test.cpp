// A program written in C (krv_tiff_reader.c, compiled as C against include/grx.h and
// include/krvapi.h alone) does the main job: it stores a G4 TIFF on krvserver and reads its page
// back through a KrvObjectRecord, a LocalFileRecord and the path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "grx.h"
#include "tests/grx/formats/tiff/tiff_samples.h"
#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

TEST(CCaller, StoresAndReadsATiffThroughThePublicRecords) {
    std::string reader = testsupport::buildProgram("grx_c_krv_tiff_reader");
    ASSERT_FALSE(reader.empty());
    testsupport::TempDir dir;
    for (const char* d : {"store", "win", "sys", "tabrix"}) ::mkdir(dir.file(d).c_str(), 0700);

    // A two-page document: a T.6 page of 200 x 120 and an LZW page; the reader checks page 0.
    const std::int16_t w = 200, h = 120;
    std::vector<std::uint8_t> bits = tiffsamples::bitonalRows(w, h);
    std::string tif = dir.file("letter.tif");
    ASSERT_EQ(GrxInit(), GRX_OK);
    AccessorHandle acc = nullptr;
    ASSERT_EQ(GrxAccessFormat("TIFF", tif.c_str(), "w", &acc), GRX_OK);
    for (std::int16_t page = 0; page < 2; ++page) {
        ASSERT_EQ(GrxAccessInsertSubImage(acc, page, w, h, "SINGLE", 1, nullptr), GRX_OK);
        TiffCompressionTag c{page == 0 ? static_cast<std::uint16_t>(TC_T6) : static_cast<std::uint16_t>(TC_LZW), 0};
        ASSERT_EQ(GrxAccessSetTag(acc, TT_COMPRESSION, &c), GRX_OK);
        ASSERT_EQ(GrxAccessPutRect(acc, GrxRect{0, 0, w, h}, bits.data(), w / 8, 0, 0), GRX_OK);
    }
    ASSERT_EQ(GrxAccessClose(acc), GRX_OK);
    std::string rows = dir.file("rows.bin");
    ASSERT_TRUE(testsupport::writeFile(rows, std::string(bits.begin(), bits.end())));

    testsupport::KrvServerProcess server;
    ASSERT_TRUE(server.start(dir.file("store")));
    ASSERT_TRUE(testsupport::writeFile(dir.file("krvclint.ini"),
                                       "[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\nSERVER_TYPE=1\r\n"));
    ASSERT_TRUE(testsupport::writeFile(dir.file("tabrix/user"), "c-caller\n"));
    testsupport::RunOptions o;
    o.workingDirectory = dir.path();
    o.setEnv = {{"OMBREL_WINDIR", dir.file("win")}, {"OMBREL_SYSDIR", dir.file("sys")},
                {"OMBREL_TABRIX_DIR", dir.file("tabrix")}, {"OMBREL_KRV_TCP_PORT", std::to_string(server.port())}};
    testsupport::RunResult r = testsupport::run({reader, tif, rows}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("page 0 read back through the object, the local file and the path"), std::string::npos)
        << r.out << r.err;
}

}  // namespace
