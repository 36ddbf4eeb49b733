/*
 * Checks the status text call from three sides: chosen statuses against their exact texts, all
 * 65536 statuses against the size of the caller's buffer, and its binding through the module
 * loader. A known status answers 1 and an unknown one 0, but both must leave a terminated text,
 * which lets the sweep add up the answers and measure each length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krvapi.h"
#include "platform/kernel/module.h"

namespace {

TEST(KrvGetMsgString, KnownAndUnknownStatuses) {
    struct Row {
        std::uint16_t status;
        int16_t known;
        const char* text;
    } rows[] = {
        {KRV_SUCCESS, 1, "Request completed successfully"},
        {KRV_INVALID_PASSWORD, 1, "Invalid password"},
        {KRV_DOS_ERROR, 1, "A general system (DOS) error has occured on the KRV workstation"},
        {SER_BUSY, 1, "KRV server is busy; try again later"},
        {KRV_NOT_LOGGED_ON, 0, "Unknown KRV API error = 61536"},
        {0xF058, 0, "Unknown KRV API error = 61528"},
        {0xF062, 0, "Unknown KRV API error = 61538"},
        {5, 0, "Unknown KRV API error = 5"},
        {0xFFFF, 0, "Unknown KRV API error = 65535"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        char buf[KRV_MSG_BUFFER_SIZE];
        EXPECT_EQ(KrvGetMsgString(row.status, buf), row.known);
        EXPECT_STREQ(buf, row.text);
    }
}

TEST(KrvGetMsgString, EveryTextFitsTheCallersBuffer) {
    std::size_t longest = 0;
    int known = 0;
    for (unsigned s = 0; s <= 0xFFFF; ++s) {
        // Sixteen spare bytes of 0x7F follow the promised size, so a text running just past it
        // changes the first of them.
        char buf[KRV_MSG_BUFFER_SIZE + 16];
        std::memset(buf, 0x7F, sizeof buf);
        known += KrvGetMsgString(static_cast<std::uint16_t>(s), buf);
        longest = std::max(longest, std::strlen(buf));
        ASSERT_EQ(buf[KRV_MSG_BUFFER_SIZE], 0x7F) << s;
    }
    EXPECT_EQ(longest, 124u);
    // 0xF03D to 0xF064 spans 40 codes; 0xF058, 0xF060 (KRV_NOT_LOGGED_ON) and 0xF062 have no text,
    // which leaves 37.
    EXPECT_EQ(known, 1 + 37 + 3);  // success, the 0xF03D-0xF064 texts, the three mapped statuses
}

TEST(KrvApiLibrary, KrvGetMsgStringIsBoundByNameAndOrdinal) {
    plat::HINSTANCE lib = plat::LoadLibrary("KRVAPI_W.DLL");
    // As in 16-bit Windows, a module handle below 32 is an error code.
    ASSERT_GE(lib, 32);
    auto byName = plat::GetProcAddress(lib, "KRVGETMSGSTRING");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, plat::GetProcAddressByOrdinal(lib, 15));
    char buf[KRV_MSG_BUFFER_SIZE];
    EXPECT_EQ(reinterpret_cast<int16_t (*)(uint16_t, char*)>(byName)(0, buf), 1);
    auto wep = reinterpret_cast<int16_t (*)(int16_t)>(plat::GetProcAddressByOrdinal(lib, 1));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    plat::FreeLibrary(lib);
}

}  // namespace
