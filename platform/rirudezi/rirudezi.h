// The GUI class library's parts that the error library builds on: a class table, objects with
// the library's virtual operations, per-task singletons (Global) registered under a numeric id,
// the per-task allocator (Memory) and notifier (Notifier, which holds the application's instance
// handle), and the library's operator new and delete over the layer's fail-injectable memory.
//
// A task is a process; a test can act as another task (test::actAsTask), so that per-task
// objects of two tasks can be seen side by side in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/module.h"
#include "platform/user/messagebox.h"

namespace plat::rirudezi {

class Object;

// An entry of the class table: name, factory, object size and base class.
class Class {
public:
    // Enters the class and stores its address in *self.
    Class(Class** self, const char* name, void* (*factory)(), int size, Class** base);
    ~Class();
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const char* name() const { return name_; }
    void* (*factory() const)() { return factory_; }
    int size() const { return size_; }
    Class* base() const { return base_ ? *base_ : nullptr; }

    // The entered class of that name (case-sensitive), or null.
    static Class* find(const char* name);

private:
    Class** self_;
    const char* name_;
    void* (*factory_)();
    int size_;
    Class** base_;
};

// The library's allocation: the current task's Memory when it has one, else the layer's blocks.
// Null when memory runs out.
void* allocate(std::size_t bytes);
void release(void* block);

class Object {
public:
    virtual Class* iAm() const;
    virtual void reset() {}
    virtual void copyTo(Object*) const {}
    virtual void copyFrom(const Object*) {}
    virtual int getFrom(std::FILE*) { return 0; }
    virtual int putTo(std::FILE*) const { return 0; }
    virtual int isEqual(const Object* other) const { return other == this; }
    virtual unsigned hash() const { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)); }
    virtual int compare(const Object* other) const { return other == this ? 0 : 1; }
    virtual void error(int) const {}
    virtual int free();
    virtual ~Object() = default;

    static void* operator new(std::size_t bytes) noexcept { return allocate(bytes); }
    static void operator delete(void* block) noexcept { release(block); }
};

// A per-task object registered under an id.
class Global : public Object {
public:
    Global() = default;
    // Registers the object as the current task's object with this id (taking the id over from an
    // object registered before).
    explicit Global(unsigned id);
    ~Global() override;
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    // The current task's object with that id, or null.
    static Global* lookup(unsigned id);
    unsigned globalId() const { return id_; }

private:
    unsigned id_ = 0;
    unsigned task_ = 0;
};

inline constexpr unsigned kMemoryId = 1;
inline constexpr unsigned kNotifierId = 2;

// The task's allocator (id 1): blocks from the layer's memory, so failures can be injected.
class Memory : public Global {
public:
    explicit Memory(int) : Global(kMemoryId) {}
    void* get(std::size_t bytes);
    void put(void* block);
};

// The task's notifier (id 2): holds the application's instance handle (the program's module).
class Notifier : public Global {
public:
    explicit Notifier(int) : Global(kNotifierId), instance_(programInstance()) {}
    HINSTANCE instance() const { return instance_; }
    void setInstance(HINSTANCE h) { instance_ = h; }

private:
    HINSTANCE instance_;
};

// A window object of the library; its users need only the window handle it holds.
class Window : public Object {
public:
    explicit Window(HWND hwnd = 0) : hwnd_(hwnd) {}
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_;
};

// The current task's number.
unsigned currentTask();

namespace test {
// From now on this process acts as task n (0: itself again).
void actAsTask(unsigned n);
// Objects registered for the current task.
unsigned registeredGlobals();
}  // namespace test

}  // namespace plat::rirudezi
