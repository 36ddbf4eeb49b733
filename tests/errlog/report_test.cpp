// Texts and message boxes of the error object: GetErrorMsg, ReportError and IfErrorReport against
// the message-box recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/user/messagebox.h"
#include "tests/errlog/strings.h"
#include "tests/support/process.h"
#include "zbrutil.h"

namespace {

using plat::rirudezi::Window;

// Drives the error object through its texts, its message boxes and its per-task registration. The
// fixture gives the object a temporary Windows directory and an in-memory string library, so the
// texts come from a known table. Boxes go to a recorder, which the tests reset before counting and
// can script to look at the object while a box is up. The later tests run without the fixture, and
// so without strings or InitInstance. They cover the built-in text and which object operator->
// finds for a task.
const std::string kLowMemory = "Low Memory Condition  -  Free up memory & Retry Operation.";
// String 1608 with the id put in: its "=%5u" pads 4403 to five places, which gives the space after
// the equals sign.
const std::string k4403 = "Internal Error: Error Code = 4403 - Solution: Contact Technical Support.";

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OMBREL_WINDIR", dir.path().c_str(), 1);
        plat::test::resetMessageBoxes();
        // The directory variable must be set before this call, which sets up the log file there.
        // The name has 55 characters, so it also exercises the cut to a 49-character caption.
        ASSERT_EQ(e.InitInstance(nullptr, const_cast<char*>("Ombrel Professional and more than forty-nine characters")), 1);
    }
    void TearDown() override {
        ::unsetenv("OMBREL_WINDIR");
        // Fails a test that opened a box the recorder had no script for.
        EXPECT_EQ(plat::test::unscriptedMessageBoxes(), 0u);
    }
    testsupport::TempDir dir;
    // Declared before the error object, so it is built first and destroyed after it: the strings
    // are there for as long as the object lives.
    errtest::StringLibrary strings;
    KweErr e;
};

TEST_F(Report, GetErrorMsgTexts) {
    EXPECT_EQ(std::string(e.caption()).size(), 49u);
    char buf[300];
    struct Row {
        unsigned id;
        int size;
        std::string text;
        // The length of the whole text, whatever the buffer holds. For 1602 with size 10, nine
        // characters and the terminator are written, yet the result is 58.
        int result;
    } rows[] = {
        {1602, 300, kLowMemory, static_cast<int>(kLowMemory.size())},
        {1602, 10, kLowMemory.substr(0, 9), static_cast<int>(kLowMemory.size())},
        {4403, 300, k4403, static_cast<int>(k4403.size())},
        {1605, 300, "Last Record Written:", 20},
        {1605, 1, "", 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        // Filling the buffer with a non-zero byte means the compared text can end only at a
        // terminator the call itself wrote.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(e.GetErrorMsg(r.id, buf, r.size), r.result);
        EXPECT_EQ(std::string(buf), r.text);
    }
    // Size 0 or less writes nothing.
    std::strcpy(buf, "keep");
    EXPECT_EQ(e.GetErrorMsg(1605, buf, 0), 20);
    EXPECT_EQ(e.GetErrorMsg(1605, buf, -3), 20);
    EXPECT_STREQ(buf, "keep");

    // Id 0: the recorded error: its message, else its string, else the buffer stays as it was.
    e.SetError1(1605, 0, const_cast<char*>("my own message"), nullptr, 0, 0);
    // With id 0 the result is the recorded id, not a length. Size 7 leaves room for six characters
    // and the terminator, hence "my own".
    EXPECT_EQ(e.GetErrorMsg(0, buf, 7), 1605);
    EXPECT_STREQ(buf, "my own");
    e.SetError1(1605, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(e.GetErrorMsg(0, buf, 300), 1605);
    EXPECT_STREQ(buf, "Last Record Written:");
    e.SetError1(4403, 0, nullptr, nullptr, 0, 0);
    std::strcpy(buf, "keep");
    // Unlike GetErrorMsg(4403, ...) above, id 0 does not fall back to string 1608, so the buffer
    // keeps its text while the id is still returned.
    EXPECT_EQ(e.GetErrorMsg(0, buf, 300), 4403);
    EXPECT_STREQ(buf, "keep");
}

TEST_F(Report, ReportErrorBoxes) {
    Window owner(77);
    struct Row {
        const char* what;
        unsigned id;
        const char* message;
        Window* owner;
        int systemModal;
        std::string text;
        // No value means the box was given no caption at all, which differs from an empty one.
        std::optional<std::string> caption;
        std::uint16_t style;
        // Follows systemModal in these rows: 1602 gets the system-modal style even with
        // systemModal 0, but then without a beep.
        bool beep;
    } rows[] = {
        {"low memory", 1602, nullptr, &owner, 0, kLowMemory, std::string(e.caption()), plat::MB_SYSTEMMODAL | plat::MB_ICONHAND, false},
        {"resource library missing", 4402, nullptr, nullptr, 0, "Loading the Resource-only DLL failed", std::nullopt,
         plat::MB_ICONEXCLAMATION, false},
        {"no string 4403", 4403, "ignored", &owner, 1, k4403, std::nullopt, plat::MB_ICONEXCLAMATION | plat::MB_SYSTEMMODAL, true},
        {"8401 without owner", 8401, "ignored", nullptr, 0, errtest::logStrings().at(8401), std::nullopt, plat::MB_ICONEXCLAMATION, false},
        {"8401 with owner", 8401, nullptr, &owner, 0, errtest::logStrings().at(8401), std::string(e.caption()), plat::MB_ICONEXCLAMATION, false},
        {"a message", 1605, "the message", &owner, 0, "the message", std::string(e.caption()), plat::MB_ICONEXCLAMATION, false},
        {"no message", 1605, nullptr, nullptr, 1, "Last Record Written:", std::string(e.caption()),
         plat::MB_ICONEXCLAMATION | plat::MB_SYSTEMMODAL, true},
        {"no string", 5555, nullptr, nullptr, 0, "Internal Error: Error Code = 5555 - Solution: Contact Technical Support.",
         std::string(e.caption()), plat::MB_ICONEXCLAMATION, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row needs an empty recorder, since the checks below expect exactly one box and at
        // most one beep.
        plat::test::resetMessageBoxes();
        e.SetError1(r.id, 3, const_cast<char*>(r.message), nullptr, 0, 0);
        // Starts at a value the object is not expected to return, so a callback that never ran
        // fails the check for 1.
        int pendingDuringBox = -1;
        // Runs inside ReportError while the box is up, the only moment at which ReportPending can
        // be seen as 1.
        plat::test::scriptMessageBox([&](const plat::test::MessageBoxRecord&) {
            pendingDuringBox = e.ReportPending();
            return plat::IDOK;
        });
        e.ReportError(r.owner, 0, r.systemModal);
        ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
        const auto& box = plat::test::messageBoxes()[0];
        EXPECT_EQ(box.owner, r.owner ? 77 : 0);
        EXPECT_EQ(box.text, r.text);
        EXPECT_EQ(box.caption, r.caption);
        EXPECT_EQ(box.style, r.style);
        EXPECT_EQ(pendingDuringBox, 1);
        EXPECT_EQ(e.ReportPending(), 0);
        EXPECT_EQ(e.reported(), 1);
        EXPECT_EQ(e.errorId(), r.id);  // not cleared
        ASSERT_EQ(plat::test::beeps().size(), r.beep ? 1u : 0u);
        if (r.beep) {
            EXPECT_EQ(plat::test::beeps()[0].style, plat::MB_ICONEXCLAMATION);
            EXPECT_LT(plat::test::beeps()[0].sequence, box.sequence);  // the beep comes first
        }
    }
}

TEST_F(Report, ClearingAndIfErrorReport) {
    e.SetError1(1605, 9, nullptr, nullptr, 0, 0);
    // The second argument is the clear flag: both the id and the subcode go back to 0 once the box
    // has been shown.
    e.ReportError(nullptr, 1, 0);
    EXPECT_EQ(e.errorId(), 0u);
    EXPECT_EQ(e.subCode(), 0u);
    EXPECT_EQ(plat::test::messageBoxes().back().text, "Last Record Written:");

    plat::test::resetMessageBoxes();
    e.SetError1(1605, 9, nullptr, nullptr, 0, 0);
    // The error is unreported, so it is shown and then cleared even though the clear argument is
    // 0.
    e.IfErrorReport(nullptr, 0);
    EXPECT_EQ(plat::test::messageBoxes().size(), 1u);
    EXPECT_EQ(e.errorId(), 0u);  // shown with clear set
    // Already reported: nothing is shown, clear still clears.
    e.SetError1(1605, 9, nullptr, nullptr, 0, 0);
    e.ReportError(nullptr, 0, 0);
    e.IfErrorReport(nullptr, 0);
    // The second box is ReportError's; IfErrorReport added none, and with clear 0 it left the id
    // in place.
    EXPECT_EQ(plat::test::messageBoxes().size(), 2u);
    EXPECT_EQ(e.errorId(), 1605u);
    e.IfErrorReport(nullptr, 1);
    EXPECT_EQ(plat::test::messageBoxes().size(), 2u);
    EXPECT_EQ(e.errorId(), 0u);
    // No error: nothing.
    e.IfErrorReport(nullptr, 1);
    EXPECT_EQ(plat::test::messageBoxes().size(), 2u);
}

// Uses no fixture, so no string library is set. Id 4402 still has a text because it is not read
// from the library.
TEST(ReportWithoutLibrary, TheFixedTextShowsWhenTheResourceLibraryIsMissing) {
    plat::test::resetMessageBoxes();
    KweErr e;
    e.SetError1(4402, 0, nullptr, nullptr, 0, 0);
    e.ReportError(nullptr, 0, 0);
    ASSERT_EQ(plat::test::messageBoxes().size(), 1u);
    EXPECT_EQ(plat::test::messageBoxes()[0].text, "Loading the Resource-only DLL failed");
    EXPECT_FALSE(plat::test::messageBoxes()[0].caption);
    // Without the fallback string an id without a string has an empty text.
    char buf[16] = "keep";
    // An explicit id without any string empties the buffer and returns 0, whereas id 0 leaves the
    // buffer alone.
    EXPECT_EQ(e.GetErrorMsg(4403, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(ErrorObject, SetErrorCutsTheMessageAndTheTaskHasItsObject) {
    KweErr e;
    std::string longMessage(300, 'a');
    e.SetError(12, 34, longMessage.data(), nullptr, 0, 99);
    EXPECT_EQ(std::string(e.message()), longMessage.substr(0, 255));
    EXPECT_EQ(e.extra(), 99u);
    EXPECT_EQ(e.reported(), 0);
    EXPECT_EQ(e.LogError(nullptr, 0), -1);  // no InitInstance: nothing is logged

    // The loading task got its error object at load; operator-> finds it.
    KweErr* current = e.operator->();
    // A plain KweErr does not register itself, so operator-> on it gives the task's object rather
    // than itself.
    ASSERT_NE(current, &e);
    EXPECT_EQ(current, plat::rirudezi::Global::lookup(KWEERR_GLOBAL_ID));
    EXPECT_EQ(current->iAm(), KweErrCls);
    ASSERT_NE(KweErrCls, nullptr);
    EXPECT_STREQ(KweErrCls->name(), "KweErr");
    EXPECT_EQ(KweErrCls->size(), static_cast<int>(sizeof(KweErr)));
    EXPECT_EQ(plat::rirudezi::Class::find("KweErr"), KweErrCls);
    // Another task has none until it makes its own.
    plat::rirudezi::test::actAsTask(424242);
    // With nothing registered for the acting task, operator-> falls back to the object it is
    // called on.
    EXPECT_EQ(e.operator->(), &e);
    // This constructor does register the object for the acting task. It is released through free,
    // after which the lookup falls back to e again.
    auto* own = new KweErr(1);
    EXPECT_EQ(e.operator->(), own);
    own->free();
    EXPECT_EQ(e.operator->(), &e);
    // Goes back to the real task, whose object must have survived the switch.
    plat::rirudezi::test::actAsTask(0);
    EXPECT_EQ(e.operator->(), current);
    // The class table's factory makes unregistered objects.
    auto* made = static_cast<KweErr*>(KweErrCls->factory()());
    ASSERT_NE(made, nullptr);
    // A fresh object counts as already reported, so it has no error waiting to be shown.
    EXPECT_EQ(made->reported(), 1);
    made->free();
}

}  // namespace
