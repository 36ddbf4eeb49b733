/*
 * Keeps the class table and the per-task registry of globals, and leads the objects' memory to the
 * layer's GlobalAlloc and GlobalFree. A Class enters itself when built and leaves when destroyed;
 * a Global does the same under its task and id. allocate first asks the current task's Memory,
 * found through Global::lookup.
 */
#include "platform/rirudezi/rirudezi.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/kernel/memory.h"

namespace plat::rirudezi {
namespace {

// A function-local static is built at its first use, so a static Class in another source file can
// enter itself during start-up whatever the initialisation order.
std::vector<Class*>& classes() {
    static std::vector<Class*> c;
    return c;
}

std::map<std::pair<unsigned, unsigned>, Global*>& registry() {
    static std::map<std::pair<unsigned, unsigned>, Global*> r;
    return r;
}

unsigned taskOverride = 0;

}  // namespace

Class::Class(Class** self, const char* name, void* (*factory)(), int size, Class** base)
    : self_(self), name_(name), factory_(factory), size_(size), base_(base) {
    if (self_) *self_ = this;
    classes().push_back(this);
}

Class::~Class() {
    auto& c = classes();
    for (auto it = c.begin(); it != c.end(); ++it)
        if (*it == this) {
            c.erase(it);
            break;
        }
    if (self_ && *self_ == this) *self_ = nullptr;
}

Class* Class::find(const char* name) {
    if (!name) return nullptr;
    for (Class* c : classes())
        if (std::strcmp(c->name(), name) == 0) return c;
    return nullptr;
}

unsigned currentTask() { return taskOverride ? taskOverride : static_cast<unsigned>(::getpid()); }

void* allocate(std::size_t bytes) {
    if (auto* m = static_cast<Memory*>(Global::lookup(kMemoryId))) return m->get(bytes);
    // Zero bytes become one, so an empty request still asks for a real block.
    return GlobalAlloc(bytes ? bytes : 1);
}

void release(void* block) {
    if (!block) return;
    // Every block comes from the layer's memory, whichever task's Memory handed it out.
    GlobalFree(block);
}

void* Memory::get(std::size_t bytes) { return GlobalAlloc(bytes ? bytes : 1); }
void Memory::put(void* block) { GlobalFree(block); }

Class* Object::iAm() const { return nullptr; }

int Object::free() {
    delete this;
    return 1;
}

Global::Global(unsigned id) : id_(id), task_(currentTask()) { registry()[{task_, id_}] = this; }

Global::~Global() {
    if (!id_) return;
    // task_ is the task at construction, so the entry is found even while another task is current;
    // the pointer check spares a newer object that took the id over.
    auto it = registry().find({task_, id_});
    if (it != registry().end() && it->second == this) registry().erase(it);
}

Global* Global::lookup(unsigned id) {
    auto it = registry().find({currentTask(), id});
    return it == registry().end() ? nullptr : it->second;
}

namespace test {
void actAsTask(unsigned n) { taskOverride = n; }
unsigned registeredGlobals() {
    unsigned n = 0;
    for (const auto& [key, g] : registry()) n += key.first == currentTask();
    return n;
}
}  // namespace test

}  // namespace plat::rirudezi
