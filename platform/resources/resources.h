// The resources of loaded modules, as the system's programs find and use them.
//
// A resource library carries its compiled resource image (.res) read-only in its shared object,
// found through the symbols OmbrelResourceImage and OmbrelResourceImageSize; a program may attach
// one too (attachProgramResources). At the first use after a load the image is checked whole
// (resfile.h), copied writable (a program may patch a template in memory) and indexed by type and
// by number or case-blind name; a lookup finds the first match. A damaged image gives a module with
// no resources. Resource handles are 16-bit handles of the resource kind (handles.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/module.h"

namespace plat {

using HRSRC = std::uint16_t;
using HGLOBAL = std::uint16_t;

inline const char* MAKEINTRESOURCE(std::uint16_t id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

inline constexpr std::uint16_t RT_CURSOR = 1;
inline constexpr std::uint16_t RT_BITMAP = 2;
inline constexpr std::uint16_t RT_ICON = 3;
inline constexpr std::uint16_t RT_MENU = 4;
inline constexpr std::uint16_t RT_DIALOG = 5;
inline constexpr std::uint16_t RT_STRING = 6;
inline constexpr std::uint16_t RT_ACCELERATOR = 9;
inline constexpr std::uint16_t RT_RCDATA = 10;
inline constexpr std::uint16_t RT_GROUP_CURSOR = 12;
inline constexpr std::uint16_t RT_GROUP_ICON = 14;

// name and type: MAKEINTRESOURCE(n), "#n" or a name. 0 when the module has no such resource.
HRSRC FindResource(HINSTANCE module, const char* name, const char* type);
// The resource's size in bytes, 0 for a bad handle.
std::uint32_t SizeofResource(HINSTANCE module, HRSRC resource);
// A handle on the resource's data; loading it again answers the same handle and counts one more.
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
// The writable copy of the data (SizeofResource bytes), null for a bad handle. It stays valid
// until the module is freed.
void* LockResource(HGLOBAL data);
bool UnlockResource(HGLOBAL data);
// Drops one load; the handle ends with the last. Answers false (success, as the system expects)
// or true for a bad handle.
bool FreeResource(HGLOBAL data);

// String id of the module's string table, converted from UTF-16 to code page 1252 ('?' where a
// character has no code), cut to size - 1 bytes and terminated. Answers the bytes copied; a
// missing string gives 0 and "". With size 0 or less nothing is written.
int LoadString(HINSTANCE module, unsigned id, char* buffer, int size);

// Attaches a resource image to the running program's module (programInstance()).
void attachProgramResources(const void* image, std::size_t size);

namespace test {

struct ResourceListing {
    std::string type;  // "6" or a name
    std::string name;
    std::uint32_t size;
};

// Registers an in-memory resource image as a module of its own; 0 when the image is refused.
HINSTANCE registerResourceModule(const std::vector<std::uint8_t>& image);
void unregisterResourceModule(HINSTANCE module);
// What the module's index holds, in image order; empty for a module without (sound) resources.
std::vector<ResourceListing> listResources(HINSTANCE module);
// Resource data handles alive now.
unsigned liveResourceHandles();

}  // namespace test

}  // namespace plat
