// Icon sets: a named arrangement of icons for one bar, kept in a set file, and the manager's list
// of the sets of one application in one set directory.
//
// Set file (.smi, little-endian): "IC2", the 16-bit application id and a 16-byte description
// (21 bytes), then one record per bar entry in bar order: type 1, the icon's file name (82
// bytes), command (82) and description (121), each NUL-terminated and zero-filled; any other type
// byte, a 16-bit built-in icon id (0 a spacer).
//
// Old set files ("ICN" and a zero byte) are read: the entry count at offset 7, entries from 9, the
// application id at 21. Each entry is an id part (a NUL-terminated command, or a zero byte and a
// 16-bit icon id) and a file part (a NUL-terminated file name, or a zero byte). Such a set keeps
// its file until it is saved: only a saved .smi file replaces it.
#pragma once

#include <cstdint>
#include <string>

#include "iconbar/iconfile.h"
#include "iconbar/manager.h"

namespace mrvicn {

inline constexpr std::size_t kSetDescriptionField = 16;
inline constexpr std::size_t kSetHeaderSize = 21;
inline constexpr std::size_t kOldHeaderSize = 9;

// IconSetFile flags.
inline constexpr std::uint8_t kSetValid = 1;
inline constexpr std::uint8_t kSetChanged = 2;
inline constexpr std::uint8_t kSetOldFormat = 4;

// writeSetFile's answers.
inline constexpr int kSetSaved = 0;
inline constexpr int kSetWriteFailed = 1;
inline constexpr int kSetOverwriteDeclined = 2;
inline constexpr int kSetDuplicateDescription = 4;

class IconSetFile : public BufferedIconFile {
public:
    // The path (lower case), the list's application id, then the header is read.
    IconSetFile(const char* path, IconSetList* list);
    // Leaves the list and the cache, lets go of every bar showing it, drops the buffer.
    ~IconSetFile() override;

    IconManagerBase* memoryOwner() override;

    void readSetHeader();
    // 1 when the bar was filled. A set that cannot be read leaves the bar without entries and
    // the bar's set as it was.
    int loadSetIntoBar(IconBar* bar, IconCatalogue* catalogue);
    // kSetSaved (also with nothing to save), kSetWriteFailed, kSetOverwriteDeclined or
    // kSetDuplicateDescription. The old file stays until the new one is wholly in place.
    int writeSetFile(IconBar* bar, int ask);
    void closeAndCache();

    void setDescription(const char* text);  // cut to 15 characters
    bool valid() const { return flags & kSetValid; }
    // True while some bar of the list's manager, or a customisation list of it, shows the set.
    bool shown() const;

    char description[kSetDescriptionField] = {};
    std::uint16_t appId = 0;
    IconSetList* list = nullptr;
    IconSetFile* listLink = nullptr;
    IconSetFile* cacheLink = nullptr;
    std::uint8_t flags = 0;

private:
    int convertOldSet(IconBar* bar, IconCatalogue* catalogue);
    int failLoad(IconBar* bar);
};

struct IconSetList {
    IconDirScan directory;
    std::uint16_t appId = 0;
    IconSetFile* first = nullptr;
    IconSetFile* current = nullptr;
    IconManagerBase* manager = nullptr;
    std::uint16_t scanState = 0;
    IconSetFile* cacheHead = nullptr;
    std::uint16_t cacheCount = 0;
    std::uint16_t cacheLimit = 5;
};

inline constexpr std::uint16_t kScanNone = 0, kScanKeep = 1, kScanFresh = 2;

// Creates the manager's list on the first call, or re-targets it at another directory.
// False when memory ran short.
bool createSetList(IconManagerBase* manager, const char* directory, std::uint16_t appId);
// Destroys the list: sets leave it (those not cached destroyed), then the cache is destroyed.
void destroySetList(IconManagerBase* manager);

// Names from the client: lower-cased; a relative name gets the set directory in front. False
// when the result does not fit a path field.
bool setListPath(const IconSetList* list, const char* name, char* out /* kPathField */);

int selectSetByFile(IconSetList* list, const char* name);
int selectSetByDescription(IconSetList* list, const char* text);
void resetSetWalk(IconSetList* list);
int nextSet(IconSetList* list);
int applyCurrentSet(IconSetList* list, IconBar* bar);
void renameCurrentSet(IconSetList* list, const char* text);
// 1 when a set was listed for the file.
int addSetFile(IconSetList* list, const char* name);
void deleteSet(IconSetList* list, IconSetFile* set);
// Brings the list up to date when a scan is pending.
void scanSets(IconSetList* list);
// The default set's path (beside the catalogue file), or "" without a catalogue file.
void defaultSetPath(const IconSetList* list, char* out /* kPathField */);

// The listed set with exactly this (lower-case) path, without scanning.
IconSetFile* findListedSet(const IconSetList* list, const char* path);
// Inserts in ascending order of description (plat::lstrcmp), after those that compare equal.
void insertSetInOrder(IconSetList* list, IconSetFile* set);
void unlinkSetFromList(IconSetList* list, IconSetFile* set);

// One of the module's strings (empty when missing).
std::string moduleString(unsigned id);

}  // namespace mrvicn
