/*
 * Turns mouse messages on a bar into presses, toggles, selections and drags. barMouseMessage
 * passes a button press to buttonDown, which keeps one BarMouseState on the bar while the action
 * lasts. pressBar asks the manager's clickAction for the starting mode, moveOnBar follows the
 * pointer and may turn a pending move into a drag, and releaseBar finishes through dragEnd. The
 * mode bits in the state steer these steps, and the manager hears of the results through
 * notifications, with the catalogue's current icon naming the icon concerned.
 */
#include "iconbar/barmouse.h"

#include <cstdlib>

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/memory.h"

using namespace plat;

namespace mrvicn {

namespace {

IconCatalogue* catalogueOf(const IconBar* bar) {
    return bar && bar->manager ? bar->manager->catalogue : nullptr;
}

void setCurrentIcon(IconBar* bar, QuickglyphIcon* icon) {
    if (IconCatalogue* cat = catalogueOf(bar)) cat->current = icon;
}

std::intptr_t descriptionOf(const BarEntry* entry) {
    return entry && entry->icon ? reinterpret_cast<std::intptr_t>(entry->icon->description) : 0;
}

void tell(IconBar* bar, std::uint16_t code, std::intptr_t p2 = 0) {
    if (bar && bar->manager) bar->manager->notify(bar, code, 0, p2);
}

// Repaints only on a real change, so moveOnBar can call it for every mouse move.
void setEntryFlag(BarEntry* entry, std::uint16_t flag, bool on) {
    if (!entry) return;
    const bool was = (entry->flags & flag) != 0;
    if (was == on) return;
    entry->flags = static_cast<std::uint16_t>(on ? entry->flags | flag : entry->flags & ~flag);
    invalidateEntry(entry);
}

// Shows a toggle icon on or off (its attribute is its look), repainting its entries on a change.
void showToggle(QuickglyphIcon* icon, bool on) {
    if (!icon) return;
    const bool was = (icon->attributes & kAttrToggledOn) != 0;
    if (was == on) return;
    icon->attributes = static_cast<std::uint16_t>(on ? icon->attributes | kAttrToggledOn : icon->attributes & ~kAttrToggledOn);
    repaintIconEntries(icon);
}

void freeMouseState(IconBar* bar, BarMouseState* state) {
    destroyDragImage(state->dragImage);
    state->dragImage = nullptr;
    // An action cut short leaves the bar where it is: only the outline goes.
    cancelBarMoveTracker(state->tracker);
    state->tracker = nullptr;
    if (bar && bar->mouse == state) bar->mouse = nullptr;
    moduleDelete(state);
}

// While an action lasts, a further press gets through only if it shares a button bit with it: a
// right press during a left action is dropped. If pressBar answers 0, no action has started and
// the state is freed again.
void buttonDown(IconBar* bar, std::uint8_t mode, int x, int y) {
    BarMouseState* state = bar->mouse;
    if (!state) {
        state = moduleNew<BarMouseState>();
        if (!state) return;  // out of memory: the press does nothing
        state->mode = mode;
        state->manager = bar->manager;
        state->bar = bar;
        bar->mouse = state;
    } else if (!(state->mode & mode & (kMouseLeft | kMouseRight))) {
        return;  // the other button while an action lasts
    }
    if (!pressBar(x, y, state)) freeMouseState(bar, state);
}

}  // namespace

// ---- the manager's rules for a press and for the end of an action ----

int IconManagerBase::clickAction(int mode, BarEntry* entry, IconBar* bar, int, int) {
    // The answer is the mode in which the action starts. With 0 there is no action, no capture and
    // no handling of the release.
    QuickglyphIcon* icon = entry ? entry->icon : nullptr;
    if ((mode & kMouseLeft) && (mode & kMouseCtrl)) {
        if (!entry || !(bar->flags2 & kBar2MoveEntries)) return 0;
        setCurrentIcon(bar, icon);
        entry->flags |= kEntryPressed;
        invalidateEntry(entry);
        // A Ctrl press drags the entry at once, without waiting for the pointer to move past the
        // slack.
        return mode | kMouseDragging;
    }
    if (!(mode & kMouseLeft)) {
        if (!(mode & kMouseRight) || !(bar->flags2 & kBar2RightButton) || !entry) return 0;
        setCurrentIcon(bar, icon);
        // Here the description is told straight away and the press is over; otherwise the entry
        // gets a frame and the action runs until the button is released.
        if (bar->flags & kBarRightDescription) {
            tell(bar, QGN_RIGHTPRESS, descriptionOf(entry));
            return 0;
        }
        entry->flags |= kEntryRightFrame;
        invalidateEntry(entry);
        return mode;
    }
    if (icon && icon->isSpacer() && !(bar->flags2 & kBar2ShowSpacers)) return 0;
    // A selection is complete at the press, so no action follows.
    if ((bar->flags2 & kBar2SelectionMode) && entry) {
        selectEntry(entry, bar);
        return 0;
    }
    if (entry) setCurrentIcon(bar, icon);
    if (bar->flags & kBarDocked) {
        if (!entry || !(bar->flags2 & kBar2PressEntries)) return 0;
    } else {
        // The press may still turn out to be a click; moveOnBar decides once the pointer has moved
        // far enough.
        if (bar->flags2 & kBar2Draggable) mode |= kMouseMovePending;
        // Entries that cannot be pressed leave only the bar move (pressBar sees it so).
        if (!(bar->flags2 & kBar2PressEntries)) return (mode & kMouseMovePending) ? mode : 0;
    }
    // The toggle changes its look at the press, and the mode keeps the direction so that moveOnBar
    // and releaseBar can turn it back.
    if (icon && (icon->kind & kKindToggle)) {
        if (icon->attributes & kAttrToggledOn) {
            icon->attributes = static_cast<std::uint16_t>(icon->attributes & ~kAttrToggledOn);
            mode |= kMouseToggleOff;
        } else {
            icon->attributes |= kAttrToggledOn;
            mode |= kMouseToggleOn;
        }
        repaintIconEntries(icon);
        return mode;
    }
    // On a floating bar a press beside the entries still starts an action, which may end as a move
    // of the bar or a hit on the close box.
    if (!entry) return mode;
    entry->flags |= kEntryPressed;
    invalidateEntry(entry);
    return mode;
}

// Takes the pressed look off first, then settles one of three endings: a moved bar records its
// place, a Ctrl drag reorders the entry, and a plain left release may hide the bar through its
// close box.
void IconManagerBase::dragEnd(BarEntry* entry, IconBar* bar, int x, int y, int mode) {
    setCurrentIcon(bar, nullptr);
    if (entry) {
        entry->flags = static_cast<std::uint16_t>(entry->flags & ~((mode & kMouseRight) ? kEntryRightFrame : kEntryPressed));
        invalidateEntry(entry);
    }
    if ((mode & kMouseDragging) && !(mode & kMouseCtrl)) {
        saveFloatRect(bar);
        return;
    }
    if (mode & kMouseDragging) {
        BarEntry* target = hitTestBar(x, y, bar);
        // An entry dropped on itself stays put. A drop where no entry lies, also outside the
        // window, moves it to the end.
        if (!entry || target == entry) return;
        // Unlinking has to come first, because inserting rewrites entry->next while the old
        // neighbours would still point at the entry.
        unlinkEntry(entry, bar);
        if (target)
            insertEntryBefore(target, entry, bar);
        else
            appendEntry(entry, bar);
        relayoutBar(1, bar);
        if (bar->set) markSetChanged(bar);
        return;
    }
    if ((mode & (kMouseLeft | kMouseCtrl)) == kMouseLeft && closeBoxHit(x, y, bar)) hideBar(bar);
}

// ---- the action ----

int pressBar(int x, int y, BarMouseState* state) {
    if (state->mode & kMouseFinished) return 1;
    IconBar* bar = state->bar;
    state->pressed = hitTestBar(x, y, bar);
    const int mode = state->manager ? state->manager->clickAction(state->mode, state->pressed, bar, x, y) : 0;
    if (!mode) {
        state->pressed = nullptr;
        return 0;
    }
    state->mode = static_cast<std::uint8_t>(mode);
    // With the capture, moves and the release still arrive after the pointer has left the window.
    SetCapture(bar->window);
    const bool movesOnly = (mode & kMouseLeft) && !(mode & kMouseCtrl) && !(bar->flags & kBarDocked) &&
                           !(bar->flags2 & kBar2PressEntries);
    if (mode & kMouseDragging) {
        if (mode & kMouseCtrl)
            state->dragImage = createDragImage(state->pressed, bar, x, y);
        else
            state->tracker = createBarMoveTracker(bar, x, y);
    } else if (movesOnly) {
        // A bar that can only be moved presses nothing and clicks nothing.
        state->pressed = nullptr;
    } else if (!(mode & (kMouseToggleOn | kMouseToggleOff))) {
        if (mode & kMouseLeft)
            tell(bar, QGN_LEFTPRESS);
        else
            tell(bar, QGN_RIGHTPRESS, descriptionOf(state->pressed));
    }
    // The press point is the origin for the slack test in moveOnBar and the point where a pending
    // move grabs the outline.
    state->pressX = static_cast<std::int16_t>(x);
    state->pressY = static_cast<std::int16_t>(y);
    return 1;
}

int moveOnBar(int x, int y, BarMouseState* state) {
    if (state->mode & kMouseFinished) return 1;
    IconBar* bar = state->bar;
    if (state->mode & kMouseDragging) {
        if (state->mode & kMouseCtrl) {
            // Tries again if no drag image could be made at the press.
            if (!state->dragImage) state->dragImage = createDragImage(state->pressed, bar, x, y);
            if (state->dragImage) moveDragImage(state->dragImage, x, y);
        } else if (state->tracker) {
            moveBarMoveTracker(state->tracker, x, y);
        }
        return 1;
    }
    BarEntry* pressed = state->pressed;
    QuickglyphIcon* icon = pressed ? pressed->icon : nullptr;
    if (state->mode & kMouseMovePending) {
        // The move starts only beyond kBarMoveSlack in one direction; at exactly that distance the
        // press is still a click.
        if (std::abs(x - state->pressX) > kBarMoveSlack || std::abs(y - state->pressY) > kBarMoveSlack) {
            state->mode = static_cast<std::uint8_t>((state->mode & ~kMouseMovePending) | kMouseDragging);
            // A press that becomes a move must not count as a click, so the icon gets back the
            // look it had before: a toggle just turned on goes off, one just turned off goes on,
            // and a plain entry comes up.
            if (state->mode & kMouseToggleOn)
                showToggle(icon, false);
            else if (state->mode & kMouseToggleOff)
                showToggle(icon, true);
            else
                setEntryFlag(pressed, kEntryPressed, false);
            if (bar->window) UpdateWindow(bar->window);
            state->mode = static_cast<std::uint8_t>(state->mode & ~(kMouseToggleOn | kMouseToggleOff));
            // The outline starts where the window is, grabbed at the press, and follows the
            // pointer from there.
            if (!state->tracker) state->tracker = createBarMoveTracker(bar, state->pressX, state->pressY);
            moveBarMoveTracker(state->tracker, x, y);
            return 1;
        }
    }
    if (!pressed) return 1;
    // The icon shows the effect of the press only while the pointer is over it: leaving the entry
    // takes it back and returning restores it.
    const bool inside = pointInEntry(x, y, pressed) != 0;
    if (state->mode & kMouseToggleOn) {
        showToggle(icon, inside);
    } else if (state->mode & kMouseToggleOff) {
        showToggle(icon, !inside);
    } else if (state->mode & kMouseLeft) {
        setEntryFlag(pressed, kEntryPressed, inside);
    } else if (!inside) {
        // A right press passes from entry to entry with the pointer, taking the frame and the
        // current icon along. Where no entry lies, the last one keeps them.
        BarEntry* under = hitTestBar(x, y, bar);
        if (under) {
            setEntryFlag(pressed, kEntryRightFrame, false);
            state->pressed = under;
            setCurrentIcon(bar, under->icon);
            setEntryFlag(under, kEntryRightFrame, true);
            tell(bar, QGN_RIGHTPRESS, descriptionOf(under));
        }
    }
    return 1;
}

int releaseBar(int x, int y, BarMouseState* state) {
    if (state->mode & kMouseFinished) return 1;
    IconBar* bar = state->bar;
    IconManagerBase* manager = state->manager;
    tell(bar, QGN_ENDACTION);
    // Set before the capture goes and the results are told, so that a press, move or release
    // reaching this state from a handler returns at once.
    state->mode |= kMouseFinished;
    ReleaseCapture();
    const int mode = state->mode;
    BarEntry* pressed = state->pressed;
    if (mode & kMouseDragging) {
        destroyDragImage(state->dragImage);
        state->dragImage = nullptr;
        if (state->tracker) {
            // Taken out of the state before it is ended; otherwise freeMouseState, which runs
            // after the release, would cancel the same tracker again.
            BarMoveTracker* t = state->tracker;
            state->tracker = nullptr;
            endBarMoveTracker(t);
        }
        manager->dragEnd(pressed, bar, x, y, mode);
    } else if (mode & (kMouseToggleOn | kMouseToggleOff)) {
        // A toggle counts only if released over the entry where it was pressed.
        if (pressed && hitTestBar(x, y, bar) == pressed) {
            tell(bar, (mode & kMouseToggleOn) ? QGN_TOGGLEDON : QGN_TOGGLEDOFF);
        } else if (pressed) {
            // Released elsewhere the icon keeps its old state, also when no move came between.
            showToggle(pressed->icon, (mode & kMouseToggleOff) != 0);
        }
        manager->dragEnd(pressed, bar, x, y, mode);
    } else if (mode & kMouseLeft) {
        // dragEnd runs first, so the entry is no longer marked pressed when the click is told. It
        // also clears the current icon, which is why that is set again around the notification.
        manager->dragEnd(pressed, bar, x, y, mode);
        if (pressed && hitTestBar(x, y, bar) == pressed) {
            setCurrentIcon(bar, pressed->icon);
            tell(bar, QGN_ICONCLICKED);
            setCurrentIcon(bar, nullptr);
        }
    } else {
        // Told before dragEnd, while the current icon is still set.
        tell(bar, QGN_RIGHTCLICKED);
        manager->dragEnd(pressed, bar, x, y, mode);
    }
    // 0 tells barMouseMessage that the action is over and the state can be freed.
    return 0;
}

// The selection is shown with the kEntryPressed bit. Selecting the same entry again sends nothing,
// and a null entry only clears the selection.
void selectEntry(BarEntry* entry, IconBar* bar) {
    if (!bar || bar->selected == entry) return;
    if (BarEntry* old = bar->selected) {
        tell(bar, QGN_ICONDESELECTED);
        old->flags = static_cast<std::uint16_t>(old->flags & ~kEntryPressed);
        invalidateEntry(old);
    }
    bar->selected = entry;
    if (!entry) return;
    setCurrentIcon(bar, entry->icon);
    entry->flags |= kEntryPressed;
    invalidateEntry(entry);
    tell(bar, QGN_ICONSELECTED);
}

// The box covers y 1 to 9 and x 1 to 9, or x 1 to 14 when the strip is on top. A docked bar has
// none.
int closeBoxHit(int x, int y, const IconBar* bar) {
    if (!bar || (bar->flags & kBarDocked) || !(bar->flags2 & kBar2CloseBox)) return 0;
    if (y <= 0 || y > 9 || x <= 0) return 0;
    return x <= ((bar->flags & kBarStripOnTop) ? 14 : 9);
}

bool barMouseMessage(IconBar* bar, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP &&
        message != WM_RBUTTONUP)
        return false;
    if (!bar || !bar->manager) return true;
    bar->manager->currentBar = bar;
    // The coordinates are signed 16-bit values: with the mouse captured, a low word of 0xFFFB is x
    // -5, five pixels left of the window, and not 65531.
    const int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(lParam)));
    const int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uint32_t>(lParam)));
    BarMouseState* state = bar->mouse;
    switch (message) {
    case WM_LBUTTONDOWN:
        buttonDown(bar, (wParam & kKeyControl) ? kMouseLeft | kMouseCtrl : kMouseLeft, x, y);
        break;
    case WM_RBUTTONDOWN: buttonDown(bar, kMouseRight, x, y); break;
    case WM_MOUSEMOVE:
        if (state) moveOnBar(x, y, state);
        break;
    default: {
        const std::uint8_t button = message == WM_LBUTTONUP ? kMouseLeft : kMouseRight;
        // The release of a button that did not start the action is ignored.
        if (state && (state->mode & button) && !releaseBar(x, y, state)) freeMouseState(bar, state);
        break;
    }
    }
    return true;
}

// Ends an action without dragEnd or any notification, for a bar that is being freed. The capture
// is given up only if this bar's window holds it.
void dropBarMouseState(IconBar* bar) {
    if (!bar || !bar->mouse) return;
    if (GetCapture() == bar->window) ReleaseCapture();
    freeMouseState(bar, bar->mouse);
}

}  // namespace mrvicn
