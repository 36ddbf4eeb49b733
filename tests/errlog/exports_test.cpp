// ZBRUTIL as a program binds it by name: the export table's names and ordinals, and the member
// thunks taking the object first.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/module.h"
#include "zbrutil.h"

namespace {

// Binds to the library at run time and calls what its export table hands back. A first pass checks
// that each ordinal from 1 to 30, and the name listed for it, resolves to something. Function
// pointers that take the object as first argument then carry one error object through
// construction, recording, reading back and freeing. The casts must match the exported signatures
// exactly, because the compiler cannot check them.
TEST(ZbrutilExports, TheTableHoldsTheMembersByNameAndOrdinal) {
    plat::HINSTANCE lib = plat::LoadLibrary("ZBRUTIL.DLL");
    ASSERT_GE(lib, 32);
    // The index is the ordinal, so slot 0 is only a filler. Two names occur twice, at 2 and 3 and
    // at 27 and 28, so a name alone does not select one of those entries.
    const char* names[] = {nullptr, "WEP", "KWEERR::KWEERR", "KWEERR::KWEERR", "KWEERR::OPERATOR->", "KWEERR_UNLOAD",
                           "KWEERR_LOAD", "KWEERR::CREATENEWLOG", "KWEERRKWEERR", "KWEERR::FREE", "KWEERR::GETERRORMSG",
                           "KWEERR::GETLOGRECORD", "KWEERR::IAM", "KWEERR::IFERRORREPORT", "KWEERR::INITINSTANCE",
                           "KWEERR::INITLOGFILE", "KWEERR::LOGERROR", "KWEERR::LOGVERSIONCURRENT",
                           "KWEERR::REPORTERROR", "KWEERR::REPORTPENDING", "KWEERR::SETERROR", "KWEERR::SETERROR1",
                           "RESDLL::INST", "RESDLL::LOADDLLLIB", "RESDLL::LOADDLLSTRING", "RESDLL::UNLOADDLLLIB",
                           "WINCALLS::GETDEVCAP", "WINCALLS::GETNORMALIZEDSIZES", "WINCALLS::GETNORMALIZEDSIZES",
                           "KWEERR::CLASSRECORD", "KWEERRCLS"};
    for (std::uint16_t ord = 1; ord <= 30; ++ord) {
        SCOPED_TRACE(ord);
        EXPECT_NE(plat::GetProcAddressByOrdinal(lib, ord), nullptr);
        EXPECT_NE(plat::GetProcAddress(lib, names[ord]), nullptr);
    }
    auto wep = reinterpret_cast<std::int16_t (*)(std::int16_t)>(plat::GetProcAddressByOrdinal(lib, 1));
    EXPECT_EQ(wep(0), 1);

    // Construct without an object, record, read back, free.
    auto construct = reinterpret_cast<KweErr* (*)(KweErr*)>(plat::GetProcAddressByOrdinal(lib, 3));
    auto setError1 = reinterpret_cast<void (*)(KweErr*, unsigned, unsigned, char*, char*, int, unsigned long)>(
        plat::GetProcAddressByOrdinal(lib, 21));
    // The table above spells this name in capitals; the lookup has to ignore case for this to
    // resolve.
    auto getErrorMsg = reinterpret_cast<std::int16_t (*)(KweErr*, unsigned, char*, int)>(plat::GetProcAddress(lib, "kweerr::geterrormsg"));
    auto freeIt = reinterpret_cast<int (*)(KweErr*)>(plat::GetProcAddressByOrdinal(lib, 9));
    KweErr* e = construct(nullptr);
    ASSERT_NE(e, nullptr);
    setError1(e, 17, 2, const_cast<char*>("through the table"), nullptr, 0, 0);
    char buf[64];
    EXPECT_EQ(getErrorMsg(e, 0, buf, sizeof buf), 17);
    EXPECT_STREQ(buf, "through the table");
    EXPECT_EQ(freeIt(e), 1);

    // The integer and floating-point variants of the normalised sizes are told apart by ordinal.
    auto sizesInt = reinterpret_cast<void (*)(int&, int&)>(plat::GetProcAddressByOrdinal(lib, 28));
    auto sizesFloat = reinterpret_cast<void (*)(float&, float&)>(plat::GetProcAddressByOrdinal(lib, 27));
    int x = 0, y = 0;
    float fx = 0, fy = 0;
    sizesInt(x, y);
    sizesFloat(fx, fy);
    EXPECT_EQ(x, 75);
    EXPECT_EQ(fx, 75.0f);
    // Ordinal 30 is a variable, not a function: the lookup yields the address of the class
    // pointer, which is read through once before comparing.
    EXPECT_EQ(*reinterpret_cast<plat::rirudezi::Class**>(plat::GetProcAddressByOrdinal(lib, 30)), KweErrCls);
    EXPECT_TRUE(plat::FreeLibrary(lib));
}

}  // namespace
