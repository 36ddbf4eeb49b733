// The format registry: registration, recognition by the first bytes, opening by keyword or probe.
#include "source/grx/formats/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "tests/grx/helpers/recording_accessor.h"
#include "tests/support/process.h"

namespace {

using testsupport::RecordingAccessor;

// The registry and the recording accessor's counter are shared by the whole process, so each test
// starts from an empty table and a zero count and leaves an empty table behind. A test then
// registers either the built-ins through GrxInit or its own formats, whose probes give fixed
// answers and whose open function reports nextOpenStatus and logs to opened. Table order matters
// throughout, since it decides which format is asked first.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        grx::clearFormatRegistry();
        RecordingAccessor::destroyed = 0;
    }
    void TearDown() override {
        // Disarms a failure that a test armed but did not use up, so it can't hit the next test.
        plat::failAllocation(0);
        grx::clearFormatRegistry();
    }

    // A failed write is reported with EXPECT, since ASSERT can't be used in a function that
    // returns a value.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

    // Opens path by probing; answers the status and the name of the format found ("" for none).
    std::pair<grx::Status, std::string> probe(const std::string& path) {
        // The name found is a copy the caller owns, so it is taken into a string before it is
        // deleted. The handle is tested by itself, not through the status, because a failed open
        // can still deliver one.
        FormatInfo found{};
        AccessorHandle handle = nullptr;
        grx::Status status = GrxAccessImage(path.c_str(), "r", &found, &handle);
        std::string name = found.name ? found.name : "";
        GrxDelete(const_cast<char*>(found.name));
        if (handle) GrxAccessClose(handle);
        return {status, name};
    }

    testsupport::TempDir dir;
};

// Fields other than name and flags are zero.
FormatInfo info(const char* name, std::uint32_t flags = FMT_READ) {
    FormatInfo i{};
    i.name = name;
    i.flags = flags;
    return i;
}

// Open functions of test formats: what they answer is set by the test.
grx::Status nextOpenStatus = 0;
// Names of the formats opened, in order. The fixture resets neither this nor nextOpenStatus, so a
// test that depends on them sets them first.
std::vector<std::string> opened;

// Delivers an accessor even when the status is an error, which lets tests see who closes or
// destroys it after a failed open.
grx::Accessor* openRecording(grx::FormatEntry* entry, const DllFormatTable*, const char*, const char*,
                             grx::Status* status) {
    opened.push_back(entry->info.name);
    *status = nextOpenStatus;
    return new RecordingAccessor;
}

grx::Status probeYes(const char*, const char*, const std::uint8_t*) { return GRX_OK; }
// A candidate is kept in reserve while the remaining probes are asked.
grx::Status probeMaybe(const char*, const char*, const std::uint8_t*) { return GRX_CANDIDATE; }
grx::Status probeNo(const char*, const char*, const std::uint8_t*) { return GRX_ERR_FORMAT; }

TEST_F(Registry, BuiltinsTakeTheFirstNinePositionsInOrder) {
    ASSERT_EQ(GrxInit(), GRX_OK);
    FormatInfo* list = nullptr;
    std::int16_t count = 0;
    ASSERT_EQ(GrxGetFormatList(&list, &count), GRX_OK);
    struct Row {
        const char* name;
        std::uint32_t flags;
    } const want[] = {{"TIFF", 0x80000003}, {"GIF", 0x80000003}, {"PCX", 0x80000003},
                      {"PCD", 0x80000001},  {"JFIF", 0x80000003}, {"BMP", 0x80000003},
                      {"PBM", 0x80000003},  {"DYNDLL", 0x80000003}, {"WINDISPLAY", 0x20000003}};
    // Stops here on a wrong count, since the loop below indexes want by it.
    ASSERT_EQ(count, 9);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(list[i].name, want[i].name);
        // Compares the pointers, not the text: equal addresses would mean the list exposes the
        // registry's own names, and the delete below would then free them.
        EXPECT_NE(list[i].name, grx::formatEntry(i)->info.name) << "the list holds copies";
        EXPECT_EQ(list[i].flags, want[i].flags);
        GrxDelete(const_cast<char*>(list[i].name));
    }
    // The block goes last, because the names are reached through it.
    GrxDelete(list);

    // A second start finds every name taken and changes nothing.
    EXPECT_EQ(GrxInit(), GRX_OK);
    EXPECT_EQ(grx::formatCount(), 9);
}

TEST_F(Registry, DuplicateNamesAndAFullTableAreRefused) {
    GrxInit();
    // The table still has room here, so the refusal comes from the name alone.
    EXPECT_EQ(GrxRegisterNewFormat(info("TIFF"), nullptr, nullptr), GRX_ERR_NOT_FOUND);
    const char* names[] = {"X0", "X1", "X2", "X3", "X4", "X5", "X6", "X7"};
    // Nine built-ins and these seven fill the 16 positions, so the eighth name has nowhere to go.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(GrxRegisterNewFormat(info(names[i]), nullptr, nullptr), GRX_OK) << i;
    int before = grx::errorRingIndex();
    EXPECT_EQ(GrxRegisterNewFormat(info(names[7]), nullptr, nullptr), GRX_ERR_MEMORY);
    EXPECT_NE(grx::errorRingIndex(), before) << "recorded";
    EXPECT_EQ(grx::formatCount(), 16);
    // Comparison is case-sensitive: "tiff" is another name, but there is no room for it.
    EXPECT_EQ(GrxRegisterNewFormat(info("tiff"), nullptr, nullptr), GRX_ERR_MEMORY);
}

TEST_F(Registry, EntryTableIsCopiedAndAFailedCopyLeavesTheSlotFree) {
    DllFormatTable table{};
    // Makes the next allocation fail, which is the copy of the table.
    plat::failAllocation(1);
    EXPECT_EQ(GrxRegisterNewFormat(info("OUT"), &table, nullptr), GRX_ERR_MEMORY);
    EXPECT_EQ(grx::formatCount(), 0);
    // The same name is accepted now, so the failed attempt did not reserve it.
    ASSERT_EQ(GrxRegisterNewFormat(info("OUT"), &table, nullptr), GRX_OK);
    ASSERT_EQ(grx::formatCount(), 1);
    EXPECT_NE(grx::formatEntry(0)->table, nullptr);
    // The entry must not point at the caller's table, which here lives on the stack.
    EXPECT_NE(grx::formatEntry(0)->table, &table);
    EXPECT_EQ(grx::formatEntry(0)->probe, nullptr);
}

TEST_F(Registry, FormatListFailsCleanlyWhenMemoryRunsOut) {
    GrxInit();
    FormatInfo* list = nullptr;
    std::int16_t count = -1;
    // With 4, the block and two names already exist when the failure comes. Both outputs must
    // still keep their starting values, so -1 shows that count was not written.
    for (long n : {1L, 4L}) {  // the block itself, then the third name copy
        SCOPED_TRACE(n);
        plat::failAllocation(n);
        EXPECT_EQ(GrxGetFormatList(&list, &count), GRX_ERR_MEMORY);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, -1);
    }
}

TEST_F(Registry, OpeningByKeywordIsExactAndCaseSensitive) {
    grx::registerFormat(info("TEST"), openRecording, nullptr, nullptr);
    // A non-null start value shows that a failed lookup clears the handle rather than leaving it
    // alone.
    AccessorHandle handle = reinterpret_cast<AccessorHandle>(1);
    EXPECT_EQ(GrxAccessFormat("test", "x", "r", &handle), GRX_ERR_FORMAT);
    EXPECT_EQ(handle, nullptr);
    nextOpenStatus = GRX_ERR_OPEN;
    opened.clear();
    EXPECT_EQ(GrxAccessFormat("TEST", "x", "r", &handle), GRX_ERR_OPEN);
    ASSERT_NE(handle, nullptr) << "the handle is stored whatever the status";
    // The caller owns the handle even though the open reported an error.
    GrxAccessClose(handle);
    EXPECT_EQ(opened, std::vector<std::string>{"TEST"});
}

// The first bytes of each built-in format, as the probes see them (zero beyond the file's end).
TEST_F(Registry, ProbesRecogniseTheirFirstBytes) {
    // The strings below that contain zero bytes are given an explicit length, as they would
    // otherwise end at the first zero. Version byte 0x85 is there because as a signed char it
    // would be -123 and pass a test for "at most 5".
    GrxInit();
    struct Row {
        const char* what;
        std::string bytes;
        const char* format;  // null: no built-in format
    } const rows[] = {
        {"TIFF little-endian", std::string("II*\0", 4), "TIFF"},
        {"TIFF big-endian", std::string("MM\0*", 4), "TIFF"},
        {"TIFF with mixed order", "IM*", nullptr},
        {"TIFF without 42", std::string("II\0\0", 4), nullptr},
        {"GIF alone", "GIF", "GIF"},
        {"gif in lower case", "gif89a", nullptr},
        {"PCX version 5 RLE", std::string("\x0a\x05\x01", 3), "PCX"},
        {"PCX version 7", std::string("\x0a\x07\x01", 3), nullptr},
        {"PCX encoding 2", std::string("\x0a\x05\x02", 3), nullptr},
        {"PCX version byte above 127", std::string("\x0a\x85\x01", 3), nullptr},
        {"Photo CD", std::string(32, '\xff'), "PCD"},
        {"31 bytes 0xFF", std::string(31, '\xff'), nullptr},
        {"JFIF", std::string("\xff\xd8\xff\xe0", 4), "JFIF"},
        {"BMP Windows", std::string("BM") + std::string(12, '\0') + "\x28", "BMP"},
        {"BMP OS/2", std::string("BM") + std::string(12, '\0') + "\x0c", nullptr},
        {"PBM ascii", "P1\n", "PBM"},
        {"PPM raw", "P6\n", "PBM"},
        {"P7", "P7\n", nullptr},
        {"text", "hello", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Zero-filled, so 31 bytes of 0xFF are followed by a zero and fail where 32 pass. The
        // buffer must hold the longest row, 32 bytes, since the copy is not bounded.
        std::uint8_t header[grx::kProbeHeaderBytes] = {};
        std::memcpy(header, row.bytes.data(), row.bytes.size());
        std::string accepted;
        // Asks in table order and stops at the first exact match. The path is null, so the
        // built-in probes have to decide from the header bytes alone.
        for (int i = 0; i < grx::formatCount(); ++i)
            if (grx::formatEntry(i)->probe(nullptr, "r", header) == GRX_OK) {
                accepted = grx::formatEntry(i)->info.name;
                break;
            }
        EXPECT_EQ(accepted, row.format ? row.format : "");
    }
}

TEST_F(Registry, ProbingAFileFindsItsFormat) {
    GrxInit();
    // A file that is nothing but a signature is recognised, but it is no complete image, so only
    // the name is checked here.
    EXPECT_EQ(probe(write("three.gif", "GIF")).second, "GIF");
    EXPECT_EQ(probe(write("a.pcx", std::string("\x0a\x05\x01", 3))).second, "PCX");

    auto unknown = probe(write("notes.txt", "plain text, not an image"));
    EXPECT_EQ(unknown.first, GRX_ERR_FORMAT);
    EXPECT_EQ(unknown.second, "");
    // An empty file is a read error and a missing one an open error; neither is reported as an
    // unknown format.
    EXPECT_EQ(probe(write("empty.tif", "")).first, GRX_ERR_IO);
    EXPECT_EQ(probe(dir.file("missing.tif")).first, GRX_ERR_OPEN);
}

// Files made by public tools are recognised as their format.
TEST_F(Registry, ProbingFilesMadeByPublicTools) {
    REQUIRE_TOOL("convert-im6.q16");
    GrxInit();
    struct Row {
        const char* file;
        const char* format;
    } const rows[] = {{"a.tif", "TIFF"}, {"a.gif", "GIF"}, {"a.pcx", "PCX"}, {"a.jpg", "JFIF"},
                      {"a.bmp", "BMP"},  {"a.pbm", "PBM"}, {"a.pgm", "PBM"}, {"a.ppm", "PBM"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::string path = dir.file(row.file);
        // The BMP3 prefix makes ImageMagick write the 40-byte (0x28) info header that the BMP
        // probe accepts.
        std::string target = std::string(row.file).substr(2) == "bmp" ? "BMP3:" + path : path;
        // A GIF reader needs a 256-entry table, which ImageMagick writes for over 128 colours.
        bool gif = std::string(row.format) == "GIF";
        // A gradient 256 pixels wide gives the GIF its many grey levels; the other formats get a
        // flat 8 x 8 square.
        auto made = testsupport::run({"convert-im6.q16", "-size", gif ? "256x1" : "8x8", gif ? "gradient:" : "xc:gray", target});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        auto [status, name] = probe(path);
        EXPECT_EQ(name, row.format);
        // Only recognition is tested: the open may fail for another reason.
        EXPECT_NE(status, GRX_ERR_FORMAT);
    }
}

TEST_F(Registry, CandidatesOpenWhenNoProbeAnswersYes) {
    grx::registerFormat(info("FIRST"), openRecording, probeMaybe, nullptr);
    grx::registerFormat(info("NOPE"), openRecording, probeNo, nullptr);
    grx::registerFormat(info("LATER"), openRecording, probeMaybe, nullptr);
    grx::registerFormat(info("LAST"), openRecording, probeNo, nullptr);
    nextOpenStatus = GRX_OK;
    opened.clear();
    auto [status, name] = probe(write("x.img", "data"));
    // The open itself answered GRX_OK, yet the caller is told that the format was only a
    // candidate.
    EXPECT_EQ(status, GRX_CANDIDATE);
    EXPECT_EQ(name, "LATER") << "the later candidate wins";
    EXPECT_EQ(opened, std::vector<std::string>{"LATER"});
}

// An exact match that fails to open gives way to the candidate seen before it; what the failed
// open built (its accessor, its file, the name copy) must not stay behind.
TEST_F(Registry, FailedExactMatchAfterACandidateLeavesNothingBehind) {
    grx::registerFormat(info("MAYBE"), openRecording, probeMaybe, nullptr);
    grx::registerFormat(info("SURE"), openRecording, probeYes, nullptr);
    // Both opens get this status, so the fallback is tried and fails as well.
    nextOpenStatus = GRX_ERR_TYPE;
    opened.clear();
    FormatInfo found{};
    AccessorHandle handle = nullptr;
    long before = plat::allocationCount();
    grx::Status status = GrxAccessImage(write("x.img", "data").c_str(), "r", &found, &handle);
    // SURE comes first although MAYBE was registered before it: an exact match is opened at once,
    // a candidate only when nothing better has worked.
    EXPECT_EQ(opened, (std::vector<std::string>{"SURE", "MAYBE"}));
    EXPECT_EQ(status, GRX_ERR_TYPE) << "the candidate's open failed the same way";
    EXPECT_EQ(RecordingAccessor::destroyed, 1) << "the exact match's accessor was destroyed";
    ASSERT_NE(found.name, nullptr);
    EXPECT_STREQ(found.name, "MAYBE");
    // One copy for SURE and one for MAYBE; only the second reaches the caller in found.
    EXPECT_EQ(plat::allocationCount() - before, 2) << "two name copies";
    GrxDelete(const_cast<char*>(found.name));
    ASSERT_NE(handle, nullptr);
    GrxAccessClose(handle);
    // The second accessor is MAYBE's, which lived until its handle was closed.
    EXPECT_EQ(RecordingAccessor::destroyed, 2);
}

TEST_F(Registry, NameCopyFailureDestroysTheOpenedAccessor) {
    grx::registerFormat(info("SURE"), openRecording, probeYes, nullptr);
    nextOpenStatus = GRX_OK;
    // The file is written before the failure is armed, so that the name copy is what meets it.
    std::string path = write("x.img", "data");
    FormatInfo found{};
    AccessorHandle handle = reinterpret_cast<AccessorHandle>(1);
    plat::failAllocation(1);
    EXPECT_EQ(GrxAccessImage(path.c_str(), "r", &found, &handle), GRX_ERR_MEMORY);
    // With handle and name both null, the caller has nothing to release after the error.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(found.name, nullptr);
    EXPECT_EQ(RecordingAccessor::destroyed, 1);
}

TEST_F(Registry, AFormatRegisteredBeforeTheBuiltinsIsProbedFirst) {
    grx::registerFormat(info("EARLY"), openRecording, probeYes, nullptr);
    GrxInit();
    // EARLY holds position 0 and the nine built-ins follow it.
    EXPECT_EQ(grx::formatCount(), 10);
    nextOpenStatus = GRX_OK;
    // The GIF probe would accept these bytes too, so the result depends on the order alone.
    auto [status, name] = probe(write("x.gif", "GIF89a"));
    EXPECT_EQ(status, GRX_OK);
    EXPECT_EQ(name, "EARLY");
}

}  // namespace
