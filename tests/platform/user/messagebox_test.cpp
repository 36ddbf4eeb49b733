/*
 * Plays beeps and message boxes through the recorder in one sequence, checks that scripted answers
 * come out in the order they were queued, then reads the recorded boxes back and resets.
 */
#include "platform/user/messagebox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxRecorder, RecordsBoxesAndBeepsInOrderAndAnswersScripts) {
    plat::test::resetMessageBoxes();
    plat::MessageBeep(plat::MB_ICONHAND);
    // With no script a plain OK box answers IDOK and is not counted as unscripted.
    EXPECT_EQ(plat::MessageBox(5, "text", nullptr, plat::MB_OK), plat::IDOK);
    plat::test::scriptMessageBox(plat::IDNO);
    // The callback sees the box being answered and can choose by its text.
    plat::test::scriptMessageBox([](const plat::test::MessageBoxRecord& r) { return r.text == "second" ? plat::IDYES : 0; });
    EXPECT_EQ(plat::MessageBox(0, "first", "cap", plat::MB_YESNO), plat::IDNO);
    EXPECT_EQ(plat::MessageBox(0, "second", "", plat::MB_YESNO), plat::IDYES);
    EXPECT_EQ(plat::test::unscriptedMessageBoxes(), 0u);
    // Nothing scripted: a box that asks a question counts as unscripted and answers 0.
    EXPECT_EQ(plat::MessageBox(0, nullptr, nullptr, plat::MB_OKCANCEL), 0);
    EXPECT_EQ(plat::test::unscriptedMessageBoxes(), 1u);
    const auto& boxes = plat::test::messageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].owner, 5);
    EXPECT_FALSE(boxes[0].caption);
    EXPECT_EQ(boxes[1].caption, std::optional<std::string>("cap"));
    EXPECT_EQ(boxes[2].caption, std::optional<std::string>(""));
    EXPECT_EQ(boxes[3].text, "");
    ASSERT_EQ(plat::test::beeps().size(), 1u);
    // Beeps and boxes share one numbering, so order holds across both lists.
    EXPECT_LT(plat::test::beeps()[0].sequence, boxes[0].sequence);
    plat::test::resetMessageBoxes();
    EXPECT_TRUE(plat::test::messageBoxes().empty());
    EXPECT_EQ(plat::test::unscriptedMessageBoxes(), 0u);
}

}  // namespace
