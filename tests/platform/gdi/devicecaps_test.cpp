/*
 * Creates display information contexts and checks the capabilities they answer, before and after a
 * test override and after deletion. The contexts read one shared table, so the override has to be
 * reset before the defaults hold again. The handles are then deleted, and the count of live
 * contexts must return to zero.
 */
#include "platform/gdi/devicecaps.h"

#include <gtest/gtest.h>

#include "platform/kernel/handles.h"

namespace {

TEST(DeviceCaps, DisplayContextsAnswerTheSettableTable) {
    EXPECT_EQ(plat::CreateIC("PRINTER", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(plat::CreateIC(nullptr, nullptr, nullptr, nullptr), 0);
    plat::HDC a = plat::CreateIC("display", nullptr, nullptr, nullptr);
    plat::HDC b = plat::CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_TRUE(plat::isHandle(a, plat::HandleKind::Dc));
    // Pairs of capability index and expected answer; the last pair shows that an index outside the
    // table answers 0.
    const int defaults[][2] = {{plat::HORZRES, 640}, {plat::VERTRES, 480}, {plat::LOGPIXELSX, 96},
                               {plat::LOGPIXELSY, 96}, {plat::BITSPIXEL, 24}, {plat::NUMCOLORS, -1}, {999, 0}};
    for (const auto& d : defaults) EXPECT_EQ(plat::GetDeviceCaps(a, d[0]), d[1]) << d[0];
    // Set once without naming a context, yet seen through both a and b.
    plat::test::setDeviceCap(plat::LOGPIXELSX, 120);
    EXPECT_EQ(plat::GetDeviceCaps(a, plat::LOGPIXELSX), 120);
    EXPECT_EQ(plat::GetDeviceCaps(b, plat::LOGPIXELSX), 120);
    plat::test::resetDeviceCaps();
    EXPECT_EQ(plat::GetDeviceCaps(a, plat::LOGPIXELSX), 96);
    EXPECT_TRUE(plat::DeleteDC(a));
    // A second delete is refused, and the dead handle then answers 0 even for a capability whose
    // default is 640.
    EXPECT_FALSE(plat::DeleteDC(a));
    EXPECT_EQ(plat::GetDeviceCaps(a, plat::HORZRES), 0);
    // A handle of another kind is no DC.
    std::uint16_t m = plat::allocHandle(plat::HandleKind::Module);
    EXPECT_EQ(plat::GetDeviceCaps(m, plat::HORZRES), 0);
    EXPECT_FALSE(plat::DeleteDC(m));
    EXPECT_TRUE(plat::DeleteDC(b));
    EXPECT_EQ(plat::test::liveDisplayDCs(), 0u);
}

}  // namespace
