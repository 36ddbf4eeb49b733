// The dragged icon's image and the bar-move outline draw straight onto the screen and must leave
// it as they found it: checked pixel for pixel at every step of seeded random drags, with nothing
// painted meanwhile.
#include <random>

#include "barfixture.h"

using namespace plat;
using namespace bartest;

namespace {

using Image = plat::test::Image;

// Covers the screen with random coloured blocks, so that a misplaced copy shows.
void scribbleScreen(std::mt19937& rng) {
    // A block's sides run from 1 to 60 pixels and its corner lies on the screen, so blocks near
    // the right or bottom edge are clipped. Each random draw stands in its own statement, which
    // fixes their order: one seed gives one picture.
    const HDC screen = GetDC(0);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    for (int i = 0; i < 400; ++i) {
        RECT r;
        r.left = static_cast<std::int16_t>(rng() % w);
        r.top = static_cast<std::int16_t>(rng() % h);
        r.right = static_cast<std::int16_t>(r.left + 1 + rng() % 60);
        r.bottom = static_cast<std::int16_t>(r.top + 1 + rng() % 60);
        const HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(rng() & 0xFFFFFF));
        FillRect(screen, &r, brush);
        DeleteObject(brush);
    }
    ReleaseDC(0, screen);
}

// Builds the expected screen from the untouched base rather than from the previous step, so pixels
// left behind at an old place show up as a mismatch.
Image withImage(const Image& base, const Image& icon, int left, int top) {
    Image out = base;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            // Icon pixels that fall off the screen are skipped, as the screen would clip them: a
            // 24-pixel icon at left -10 contributes just its columns 10 to 23.
            const int sx = left + x, sy = top + y;
            if (sx >= 0 && sy >= 0 && sx < out.width && sy < out.height)
                out.px[static_cast<std::size_t>(sy) * out.width + sx] = icon.at(x, y);
        }
    return out;
}

// Every pixel that differs from the base lies on the outline's one-pixel frame and is the base
// inverted; at least a third of the frame shows.
void expectOutline(const Image& base, const Image& now, int left, int top, int width, int height) {
    int shown = 0, stray = 0;
    for (int y = 0; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x) {
            const COLORREF a = base.at(x, y), b = now.at(x, y);
            // A frame pixel that still equals the base counts neither as shown nor as stray. This
            // lets the outline be dotted or run off the screen.
            if (a == b) continue;
            const bool onFrame = ((x == left || x == left + width - 1) && y >= top && y < top + height) ||
                                 ((y == top || y == top + height - 1) && x >= left && x < left + width);
            if (onFrame && b == (a ^ 0xFFFFFFu)) {
                ++shown;
            } else {
                ++stray;
            }
        }
    EXPECT_EQ(stray, 0);
    // A frame one pixel wide has 2 * (width + height) - 4 pixels, the corners counted once. For
    // 100 by 50 that is 296, so at least 99 must be inverted.
    EXPECT_GE(shown * 3, 2 * (width + height) - 4);
}

// Reads the message log, so the caller has to switch logging on and clear the log at the moment
// from which paints matter.
bool paintedSinceCleared() {
    for (const auto& m : plat::test::messageLog())
        if (m.message == WM_PAINT || m.message == WM_NCPAINT || m.message == WM_ERASEBKGND) return true;
    return false;
}

TEST(DragImage, RandomDragsLeaveTheScreenAsItWas) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        World w;
        std::mt19937 rng(seed);
        // Both windows are hidden before the noise is drawn, so that neither of them is part of
        // the base picture or repaints over it during the drag.
        ShowWindow(w.frame, SW_HIDE);
        ShowWindow(w.floating->window, SW_HIDE);
        scribbleScreen(rng);
        const Image base = plat::test::screenImage();
        BarEntry* entry = nth(w.docked, 2);  // client (48, 0) to (72, 24)
        const Image icon = plat::test::bitmapImage(entry->icon->load());
        // The grab point falls inside the entry's cell, x from 48 to 71 and y from 0 to 23, so the
        // hot spot is the plain offset into the icon and no centring applies.
        const int grabX = 48 + static_cast<int>(rng() % 24), grabY = static_cast<int>(rng() % 24);
        DragImage* image = createDragImage(entry, w.docked, grabX, grabY);
        ASSERT_NE(image, nullptr);
        // Creating the image must not draw it yet; it first appears with the first move.
        EXPECT_TRUE(plat::test::sameImage(plat::test::screenImage(), base, "dragimage-created"));
        const POINT origin = toScreen(w.docked, 0, 0);
        int x = grabX, y = grabY, overlaps = 0, jumps = 0;
        for (int step = 0; step < 60; ++step) {
            const int kind = static_cast<int>(rng() % 4);
            if (kind == 0) {  // a jump anywhere, partly off the screen too
                // The pointer's screen position is drawn from -60 to 639 across and -40 to 499
                // down, then turned into the bar's client coordinates, which is what moveDragImage
                // takes.
                x = static_cast<int>(rng() % 700) - 60 - origin.x, y = static_cast<int>(rng() % 540) - 40 - origin.y;
                ++jumps;
            } else if (kind == 1) {  // exactly touching the old place
                // A shift by the icon's width with y unchanged makes the old and new places share
                // an edge but no pixel, the boundary between the overlapping and the separate
                // case.
                x += (rng() % 2) ? 24 : -24;
                ++overlaps;
            } else {
                // Shifts of at most 15 pixels are smaller than the 24-pixel icon, so the old and
                // new places share at least 9 by 9 pixels. Saved background and drawn icon must
                // then be combined in the right order.
                x += static_cast<int>(rng() % 31) - 15, y += static_cast<int>(rng() % 31) - 15;
                ++overlaps;
            }
            moveDragImage(image, x, y);
            // The pointer stays over the icon pixel it grabbed. With grabX 60 the offset is 12, so
            // a pointer at client x 100 puts the icon's left edge at client x 88.
            const Image expected = withImage(base, icon, origin.x + x - (grabX - 48), origin.y + y - grabY);
            ASSERT_TRUE(plat::test::sameImage(plat::test::screenImage(), expected, "dragimage-step"))
                << "step " << step << " at " << x << "," << y;
        }
        // These two guard the test itself: a seed that produced no near move or no jump would
        // leave a case untried.
        EXPECT_GT(overlaps, 0);
        EXPECT_GT(jumps, 0);
        // Destroying the image must also put back the background under its last place, with no
        // further move to do it.
        destroyDragImage(image);
        EXPECT_TRUE(plat::test::sameImage(plat::test::screenImage(), base, "dragimage-end"));
        EXPECT_TRUE(plat::test::gdiFaults().empty());
    }
}

TEST(DragImage, AGrabOutsideTheCellCentresTheImageOnThatAxis) {
    World w;
    BarEntry* entry = nth(w.docked, 1);  // client (24, 0) to (48, 24)
    // The cell starts at (24, 0), so x 30 gives hot spot 6, while 80 and 10 lie outside and give
    // half the width, 12. The axes are judged apart: (30, -3) keeps 6 across and takes 12 down.
    // The last row shows that a point on the right or bottom edge still counts as inside: 48 - 24
    // = 24.
    struct Row {
        int x, y, hotX, hotY;
    } rows[] = {{30, 5, 6, 5}, {80, 5, 12, 5}, {30, -3, 6, 12}, {10, 40, 12, 12}, {48, 24, 24, 24}};
    for (const Row& r : rows) {
        DragImage* image = createDragImage(entry, w.docked, r.x, r.y);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->hotX, r.hotX) << r.x;
        EXPECT_EQ(image->hotY, r.hotY) << r.y;
        EXPECT_EQ(image->width, 24);
        destroyDragImage(image);
    }
}

TEST(DragImage, ASpacerIsDraggedAtIconSize) {
    World w;
    SolidIcon spacer(nullptr, 24, 24, RGB(9, 9, 9), true);
    auto* e = moduleNew<BarEntry>();
    e->bar = w.docked;
    e->x = 72;
    addEntryToIcon(e, &spacer);
    appendEntry(e, w.docked);
    // With this flag cleared the spacer's rectangle shrinks to the gap, while its icon stays 24
    // wide; the image has to take its size from the icon.
    w.docked->flags2 = static_cast<std::uint16_t>(w.docked->flags2 & ~kBar2ShowSpacers);
    QgRect r;
    entryRect(e, &r);
    EXPECT_EQ(r.right - r.left, 8);  // the catalogue's gap in a docked top bar
    // The grab at x 75 lies within the narrow rectangle, which runs from 72 to 80.
    DragImage* image = createDragImage(e, w.docked, 75, 3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 24);
    EXPECT_EQ(image->height, 24);
    destroyDragImage(image);
}

TEST(BarMoveTracker, TheOutlineFollowsAndGoesWithoutATrace) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        World w;
        std::mt19937 rng(seed);
        IconBar* bar = w.floating;
        ShowWindow(w.frame, SW_HIDE);
        ShowWindow(bar->window, SW_HIDE);
        scribbleScreen(rng);
        const Image base = plat::test::screenImage();
        RECT outer;
        GetWindowRect(bar->window, &outer);
        // Counted after the noise is drawn and before the tracker exists, so the comparison at the
        // end of the round covers just what the tracker takes and gives back.
        const auto held = plat::test::gdiLeaks();
        BarMoveTracker* t = createBarMoveTracker(bar, 50, 20);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, outer.right - outer.left);
        EXPECT_EQ(t->height, outer.bottom - outer.top);
        // Unlike the dragged icon, the outline is on the screen as soon as the tracker is created,
        // at the window's own place.
        expectOutline(base, plat::test::screenImage(), outer.left, outer.top, t->width, t->height);
        int dx = 0, dy = 0;
        for (int step = 0; step < 25; ++step) {
            dx += static_cast<int>(rng() % 41) - 20, dy += static_cast<int>(rng() % 41) - 20;
            // Only the distance from the grab point (50, 20) counts: a pointer at (57, 18) puts
            // the outline 7 right of and 2 above the window's starting corner.
            moveBarMoveTracker(t, 50 + dx, 20 + dy);
            expectOutline(base, plat::test::screenImage(), outer.left + dx, outer.top + dy, t->width, t->height);
            if (HasFatalFailure()) return;
        }
        // Ending does two things, checked in turn: the outline is erased, and the window takes the
        // outline's last place.
        endBarMoveTracker(t);
        EXPECT_TRUE(plat::test::sameImage(plat::test::screenImage(), base, "tracker-end"));
        RECT moved;
        GetWindowRect(bar->window, &moved);
        EXPECT_EQ(moved.left, outer.left + dx);
        EXPECT_EQ(moved.top, outer.top + dy);
        EXPECT_EQ(plat::test::gdiLeaks(), held);
    }
}

// Through the input path: a Ctrl-drag of an icon and a bar move, the screen checked after every
// move, no paint dispatched until the release.
TEST(DragImage, MouseDragsPaintNothingAndRestoreTheScreen) {
    World w;
    std::mt19937 rng(7);
    // Paints still pending from building the windows are handled here, before any picture is
    // taken.
    plat::test::pumpMessages();
    BarEntry* entry = nth(w.docked, 0);
    const Image icon = plat::test::bitmapImage(entry->icon->load());
    // The key state 0x0009 is the left button (1) with Ctrl (8). The point (5, 6) becomes the
    // image's hot spot, hence the subtraction of 5 and 6 below.
    plat::test::mouse(toScreen(w.docked, 5, 6), WM_LBUTTONDOWN, 0x0009);
    plat::test::pumpMessages();  // the pressed look is painted now
    const Image base = plat::test::screenImage();
    plat::test::logMessages(true);
    // Cleared after the press has been painted, so that the log holds what the moves alone cause.
    plat::test::clearMessageLog();
    int x = 5, y = 6;
    for (int step = 0; step < 30; ++step) {
        x += static_cast<int>(rng() % 61) - 30, y += static_cast<int>(rng() % 61) - 30;
        plat::test::mouse(toScreen(w.docked, x, y), WM_MOUSEMOVE, 0x0009);
        plat::test::pumpMessages();
        const POINT at = toScreen(w.docked, x - 5, y - 6);
        ASSERT_TRUE(plat::test::sameImage(plat::test::screenImage(), withImage(base, icon, at.x, at.y), "mousedrag"))
            << step;
    }
    EXPECT_FALSE(paintedSinceCleared());
    plat::test::mouse(toScreen(w.docked, x, y), WM_LBUTTONUP, 0x0008);
    MSG m;
    // The release is fetched and dispatched by hand, because pumping the queue would also run the
    // paints that follow. The screen must already be restored by the release itself.
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, WM_LBUTTONUP);
    DispatchMessage(&m);
    EXPECT_TRUE(plat::test::sameImage(plat::test::screenImage(), base, "mousedrag-end"));
    plat::test::pumpMessages();

    // A bar move by its empty part.
    IconBar* bar = w.floating;
    plat::test::pumpMessages();
    const Image before = plat::test::screenImage();
    RECT outer;
    GetWindowRect(bar->window, &outer);
    plat::test::mouse(toScreen(bar, 100, 30), WM_LBUTTONDOWN, 0x0001);
    plat::test::pumpMessages();  // the press may activate the bar's window and paint its frame
    plat::test::clearMessageLog();
    int dx = 0, dy = 0;
    for (int step = 0; step < 20; ++step) {
        dx += static_cast<int>(rng() % 31) - 15, dy += static_cast<int>(rng() % 31) - 15;
        plat::test::mouse(toScreen(bar, 100 + dx, 30 + dy), WM_MOUSEMOVE, 0x0001);
        plat::test::pumpMessages();
        // Until the pointer has gone more than 4 pixels on one axis nothing is drawn: (3, -4)
        // leaves the screen alone, (5, 0) starts the outline. Once a tracker exists the outline
        // stays, even when the pointer comes back near its start.
        if (std::abs(dx) > 4 || std::abs(dy) > 4 || bar->mouse->tracker)
            expectOutline(before, plat::test::screenImage(), outer.left + dx, outer.top + dy, outer.right - outer.left,
                          outer.bottom - outer.top);
        else
            EXPECT_TRUE(plat::test::sameImage(plat::test::screenImage(), before, "barmove-pending"));
        // Stops at the first bad step instead of repeating the failure; the release below still
        // runs and ends the move.
        if (HasFailure()) break;
    }
    EXPECT_FALSE(paintedSinceCleared());
    plat::test::mouse(toScreen(bar, 100 + dx, 30 + dy), WM_LBUTTONUP, 0);
    plat::test::pumpMessages();
    RECT moved;
    GetWindowRect(bar->window, &moved);
    EXPECT_EQ(moved.left, outer.left + dx);
    EXPECT_EQ(moved.top, outer.top + dy);
    plat::test::logMessages(false);
}

}  // namespace
