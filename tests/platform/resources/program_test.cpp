// A program's own resources, attached at build time, found through its instance handle.
#include <gtest/gtest.h>

#include "platform/resources/resources.h"

namespace {

TEST(ProgramResources, TheProgramFindsItsAttachedResources) {
    // No module is registered here, so these lookups must succeed through the program's own handle
    // alone.
    plat::HINSTANCE self = plat::programInstance();
    char buf[64];
    // The length leaves out the terminating zero.
    EXPECT_EQ(plat::LoadString(self, 7, buf, sizeof buf), 23);
    EXPECT_STREQ(buf, "attached to the program");
    plat::HRSRC r = plat::FindResource(self, "programdata", plat::MAKEINTRESOURCE(plat::RT_RCDATA));
    ASSERT_NE(r, 0);
    // Six bytes, so the read of p[2] below stays inside the data.
    EXPECT_EQ(plat::SizeofResource(self, r), 6u);
    plat::HGLOBAL g = plat::LoadResource(self, r);
    const auto* p = static_cast<const unsigned char*>(plat::LockResource(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[2], 2);
    plat::FreeResource(g);
}

}  // namespace
