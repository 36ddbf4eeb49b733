/*
 * Boxes and beeps append records to one function-local state, which also queues the scripted
 * answers; the test functions fill, read and reset it.
 */
#include "platform/user/messagebox.h"

#include <deque>

namespace plat {
namespace {

struct State {
    std::vector<test::MessageBoxRecord> boxes;
    std::vector<test::BeepRecord> beeps;
    std::deque<std::function<int(const test::MessageBoxRecord&)>> scripts;
    unsigned unscripted = 0;
    unsigned sequence = 0;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, std::uint16_t style) {
    State& s = state();
    test::MessageBoxRecord r;
    r.owner = owner;
    r.text = text ? text : "";
    if (caption) r.caption = caption;
    r.style = style;
    r.sequence = ++s.sequence;
    s.boxes.push_back(r);
    if (!s.scripts.empty()) {
        // Taken off the queue before it runs, so a box opened inside the callback uses the next
        // script; r is a local copy, unaffected when boxes grows.
        auto answer = std::move(s.scripts.front());
        s.scripts.pop_front();
        return answer(r);
    }
    // The mask drops icon bits: style 0x0010 gives 0 and answers IDOK, while 0x0024 gives 4 and
    // counts as unscripted.
    if ((style & MB_TYPEMASK) == MB_OK) return IDOK;
    ++s.unscripted;
    return 0;
}

void MessageBeep(std::uint16_t style) { state().beeps.push_back({style, ++state().sequence}); }

namespace test {

void scriptMessageBox(int answer) {
    state().scripts.push_back([answer](const MessageBoxRecord&) { return answer; });
}
void scriptMessageBox(std::function<int(const MessageBoxRecord&)> answer) { state().scripts.push_back(std::move(answer)); }
const std::vector<MessageBoxRecord>& messageBoxes() { return state().boxes; }
const std::vector<BeepRecord>& beeps() { return state().beeps; }
unsigned unscriptedMessageBoxes() { return state().unscripted; }
// References returned earlier stay valid but now see empty lists, and the shared numbering
// restarts at 1.
void resetMessageBoxes() { state() = State{}; }

}  // namespace test

}  // namespace plat
