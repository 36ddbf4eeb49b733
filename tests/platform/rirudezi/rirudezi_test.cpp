/*
 * Checks an object registry that keeps ids apart for each task, and a class table looked up by
 * name. Constructors enter an object and destructors take it out, so the tests open a scope, look
 * things up inside it and look again once it has closed. The current task is shared state changed
 * by actAsTask; both tests go back to task 0 so that the next one starts there.
 */
#include "platform/rirudezi/rirudezi.h"

#include <gtest/gtest.h>

#include "platform/kernel/memory.h"

namespace {

namespace rz = plat::rirudezi;

TEST(ClassLibrary, GlobalsArePerTaskAndUnregisterWhenDestroyed) {
    EXPECT_EQ(rz::Global::lookup(55), nullptr);
    {
        rz::Global a(55);
        EXPECT_EQ(rz::Global::lookup(55), &a);
        rz::Global b(55);  // takes the id over
        EXPECT_EQ(rz::Global::lookup(55), &b);
        rz::test::actAsTask(7);
        EXPECT_EQ(rz::Global::lookup(55), nullptr);
        rz::Global c(55);
        EXPECT_EQ(rz::Global::lookup(55), &c);
        rz::test::actAsTask(0);
        EXPECT_EQ(rz::Global::lookup(55), &b);
        rz::Global unregistered;
        EXPECT_EQ(unregistered.globalId(), 0u);
    }
    // Task 0 is current when the scope closes, though c was registered as task 7. The lookups on
    // both tasks show that each destructor clears the entry of the task it registered under.
    EXPECT_EQ(rz::Global::lookup(55), nullptr);
    rz::test::actAsTask(7);
    EXPECT_EQ(rz::Global::lookup(55), nullptr);
    rz::test::actAsTask(0);
}

TEST(ClassLibrary, ClassTableMemoryAndNotifier) {
    rz::Class* self = nullptr;
    {
        rz::Class c(&self, "Sample", nullptr, 12, nullptr);
        EXPECT_EQ(self, &c);
        EXPECT_EQ(rz::Class::find("Sample"), &c);
        EXPECT_EQ(c.size(), 12);
    }
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(rz::Class::find("Sample"), nullptr);

    rz::test::actAsTask(9);
    auto* memory = new rz::Memory(1);
    auto* notifier = new rz::Notifier(1);
    EXPECT_EQ(rz::Global::lookup(rz::kMemoryId), memory);
    EXPECT_EQ(notifier->instance(), plat::programInstance());
    // The library's new fails cleanly when memory runs out.
    plat::failAllocation(1);
    rz::Object* none = new rz::Object();
    EXPECT_EQ(none, nullptr);
    plat::failAllocation(0);
    rz::Object* some = new rz::Object();
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(some->free(), 1);
    delete notifier;
    delete memory;
    EXPECT_EQ(rz::test::registeredGlobals(), 0u);
    rz::test::actAsTask(0);
}

}  // namespace
