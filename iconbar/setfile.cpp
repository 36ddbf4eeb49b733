/*
 * Reads and writes icon set files, fills bars from them, and keeps a manager's sets in two chains:
 * a list sorted by description and a cache of recently loaded sets. One set object may be in
 * either chain, both or neither, and bars point at it too, so the destructor takes it out of all
 * these places. The list's current pointer links the calls: a select or walk call sets it, then
 * applyCurrentSet or renameCurrentSet works on it. Changing the directory of a list that has sets
 * only marks a scan as pending; the next walk or uncached selection runs it.
 */
#include "iconbar/setfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "iconbar/bar.h"
#include "iconbar/catalogue.h"
#include "iconbar/dialogs.h"
#include "iconbar/memory.h"
#include "platform/kernel/ansi.h"
#include "platform/user/messagebox.h"

namespace mrvicn {

namespace {

constexpr unsigned kStringSmi = 2;
constexpr unsigned kStringExists = 9;
constexpr unsigned kStringWarning = 10;
constexpr unsigned kStringDuplicate = 19;

// Reads the low byte first: bytes 0x34 0x12 give 0x1234.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// An icon found or made gets an entry at the end of the bar.
void addToBar(QuickglyphIcon* icon, IconBar* bar) {
    if (icon) appendIconEntry(icon, bar);
}

void showWarning(const IconSetList* list, unsigned textId, const char* argument, std::uint16_t style, int* answer) {
    const std::string format = moduleString(textId);
    // Room for the format, the argument and the terminator. A format that inserts the argument
    // once through %s needs less, because the two characters of %s are replaced.
    std::string text(format.size() + std::strlen(argument) + 1, '\0');
    const int n = std::snprintf(text.data(), text.size(), format.c_str(), argument);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const plat::HWND owner = list && list->manager ? list->manager->clientWindow : 0;
    const int a = plat::MessageBox(owner, text.c_str(), moduleString(kStringWarning).c_str(), style);
    if (answer) *answer = a;
}

bool sameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

// ---- IconSetFile ----

IconSetFile::IconSetFile(const char* path, IconSetList* owner) : list(owner) {
    // The path must be in place before readSetHeader opens the file. The list's application id is
    // only a starting value, which a readable header replaces. The set gets a pointer to the list
    // here but is not linked into it; addSetFile does that after checking valid().
    setPath(path);
    appId = owner ? owner->appId : 0;
    readSetHeader();
}

IconSetFile::~IconSetFile() {
    if (list) {
        unlinkSetFromList(list, this);
        // p points at the link that leads to each set, so the head and a later link are changed in
        // the same way. A set is in the cache at most once, hence the break.
        for (IconSetFile** p = &list->cacheHead; *p; p = &(*p)->cacheLink)
            if (*p == this) {
                *p = cacheLink;
                --list->cacheCount;
                break;
            }
        if (list->current == this) list->current = nullptr;
        // Bars hold plain pointers to the set, so they are cleared before the object goes. Dialog
        // bars are looked up one at a time until none shows this set.
        if (list->manager)
            for (IconBar* bar = list->manager->firstBar; bar; bar = bar->nextBar)
                if (bar->set == this) bar->set = nullptr;
        while (IconBar* bar = dialogBarShowing(list, this)) bar->set = nullptr;
    }
    // Done in this destructor and not left to a base class: here a virtual call to memoryOwner
    // still reaches this class's version, which needs list.
    dropBuffer();
    close();
}

// Null means there is no manager to supply memory; convertOldSet then uses the module's own
// allocator.
IconManagerBase* IconSetFile::memoryOwner() { return list ? list->manager : nullptr; }

// Decides whether a set may be destroyed: closeAndCache, dropFromList, scanSets and addSetFile
// keep a set for which this is true.
bool IconSetFile::shown() const {
    if (!list) return false;
    if (list->manager)
        for (const IconBar* bar = list->manager->firstBar; bar; bar = bar->nextBar)
            if (bar->set == this) return true;
    return dialogBarShowing(list, this) != nullptr;
}

void IconSetFile::setDescription(const char* text) {
    // The field is cleared before the copy, so text must not point into description itself. A null
    // text leaves the description empty, and the last byte stays zero.
    std::memset(description, 0, sizeof description);
    if (text) std::strncpy(description, text, sizeof description - 1);
}

void IconSetFile::readSetHeader() {
    // Cleared first, so that a file that cannot be opened, is too short or has another signature
    // leaves the set invalid.
    flags &= static_cast<std::uint8_t>(~(kSetValid | kSetOldFormat));
    // The calls qualified with IconFile run that class's own versions, whatever a derived class
    // overrides.
    if (!IconFile::openForReading()) return;
    unsigned char header[kSetHeaderSize];
    if (IconFile::readBytes(header, sizeof header)) {
        if (std::memcmp(header, "IC2", 3) == 0) {
            // The id is in bytes 3 and 4 and the description in bytes 5 to 20. The last
            // description byte is forced to zero, since the file may hold 16 characters without a
            // terminator.
            appId = le16(header + 3);
            char text[kSetDescriptionField];
            std::memcpy(text, header + 5, sizeof text);
            text[sizeof text - 1] = 0;
            setDescription(text);
            flags |= kSetValid;
        } else if (std::memcmp(header, "ICN", 4) == 0) {
            // The 21 bytes already read put the file position at offset 21, where the old format
            // has its application id. An old file therefore needs at least 27 bytes to count as
            // valid. It has no description of its own, so the file's base name is used.
            unsigned char more[6];
            if (IconFile::readBytes(more, sizeof more)) {
                appId = le16(more);
                setDescription(baseNameOf(path()).c_str());
                flags |= kSetValid | kSetOldFormat;
            }
        }
    }
    IconFile::close();
}

int IconSetFile::failLoad(IconBar* bar) {
    // What was read so far is taken out again: the bar shows nothing rather than part of this
    // set under the name of the set it had.
    close();
    // bar->set is not touched. The result is 0 so that a caller can clean up and report the
    // failure in one return statement.
    removeAllEntries(bar);
    relayoutBar(1, bar);
    return 0;
}

int IconSetFile::loadSetIntoBar(IconBar* bar, IconCatalogue* catalogue) {
    if (!bar) return 0;
    if (flags & kSetOldFormat) return convertOldSet(bar, catalogue);
    if (!openForReading(true)) return 0;
    // The header was read when the object was made, so reading starts at the first record. Up to
    // this point a failure returns with the bar's entries untouched; after removeAllEntries it has
    // to go through failLoad.
    if (!seek(kSetHeaderSize)) {
        close();
        return 0;
    }
    removeAllEntries(bar);
    if (!readBarIcons(*this, bar)) return failLoad(bar);
    // Caching this set may destroy another one, but not this one: it is either cached already or
    // the new head, which the search for a victim skips.
    closeAndCache();
    relayoutBar(1, bar);
    return 1;
}

int IconSetFile::convertOldSet(IconBar* bar, IconCatalogue* catalogue) {
    if (!openForReading(true)) return 0;
    removeAllEntries(bar);
    unsigned char head[kOldHeaderSize];
    const std::int32_t size = fileSize();
    if (size < static_cast<std::int32_t>(kOldHeaderSize) || !readBytes(head, sizeof head)) return failLoad(bar);
    const std::uint16_t count = le16(head + 7);
    // The size check above keeps this from wrapping below zero: a 100-byte file gives a block of
    // 91 bytes, and a 9-byte file gives 0.
    const std::uint32_t blockSize = static_cast<std::uint32_t>(size) - kOldHeaderSize;

    // The rest of the file goes into one block of the client's memory (the module's own without
    // a manager).
    IconManagerBase* owner = memoryOwner();
    std::uint16_t handle = 0;
    unsigned char* block = nullptr;
    // Memory from the owner is a handle that has to be unlocked before it is freed, and unlocked
    // only if the lock gave a pointer. The module's memory is a plain pointer.
    auto release = [&] {
        if (owner && handle) {
            if (block) owner->clientUnlock(handle);
            owner->clientFree(handle);
        } else if (!owner) {
            moduleFree(block);
        }
        handle = 0;
        block = nullptr;
    };
    // With an empty block nothing is allocated. The entry loop then succeeds for a count of 0 and
    // fails on its first bounds check for a larger one.
    if (blockSize) {
        if (owner) {
            handle = owner->clientAlloc(blockSize);
            block = handle ? static_cast<unsigned char*>(owner->clientLock(handle)) : nullptr;
        } else {
            block = static_cast<unsigned char*>(moduleAlloc(blockSize));
        }
        bool read = block != nullptr;
        // Reads go in pieces of at most 32768 bytes, so each length fits 16 bits: a block of 70000
        // bytes is read as 32768, 32768 and 4464.
        for (std::uint32_t done = 0; read && done < blockSize;) {
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(blockSize - done, 0x8000));
            read = readBytes(block + done, n) != 0;
            done += n;
        }
        if (!read) {
            release();
            return failLoad(bar);
        }
    }

    // Every string lies inside the block; one that runs past it fails the whole set.
    std::uint32_t at = 0;
    auto takeString = [&](char* out /* kPathField */, bool* fits) -> bool {
        // The search stops at the end of the block, so a missing terminator is found without
        // reading past it. A string that is too long is not copied, but at still moves beyond it,
        // which keeps the following entries aligned. "abc" at 10 has length 3, copies 4 bytes and
        // moves at to 14.
        const void* end = std::memchr(block + at, 0, blockSize - at);
        if (!end) return false;
        const std::size_t len = static_cast<const unsigned char*>(end) - (block + at);
        *fits = len <= kPathMax;
        if (*fits) std::memcpy(out, block + at, len + 1);
        at += static_cast<std::uint32_t>(len + 1);
        return true;
    };
    // These live outside the loop and keep their values between entries: a file part that follows
    // an icon id is paired with the last command read.
    char command[kPathField] = {};
    bool commandFits = true;
    std::uint16_t iconId = 0;
    bool ok = true;
    for (std::uint16_t i = 0; ok && i < count; ++i) {
        if (at >= blockSize) {
            ok = false;
            break;
        }
        // First the id part. The bytes 00 07 00 00 are one whole entry: the zero byte announces an
        // id, 07 00 gives 7 and at moves on by 3; the last zero is the empty file part, so
        // built-in icon 7 is looked up.
        if (block[at] != 0) {
            ok = takeString(command, &commandFits);
        } else if (blockSize - at >= 3) {
            iconId = le16(block + at + 1);
            at += 3;
        } else {
            ok = false;
        }
        // The file part needs at least one byte, so a block that ends right after an id part is
        // malformed.
        if (!ok || at >= blockSize) {
            ok = false;
            break;
        }
        if (block[at] != 0) {
            char file[kPathField] = {};
            bool fileFits = true;
            ok = takeString(file, &fileFits);
            // A name or command too long for its field is left out: cut, it would name another.
            if (ok && fileFits && commandFits && catalogue && resolveInDirectory(catalogue->directory.directory, file))
                addToBar(catalogue->addFileIcon(file, command, ""), bar);
        } else {
            ++at;
            // An icon that is not found is skipped by addToBar, and the rest of the set still
            // loads.
            if (catalogue) addToBar(catalogue->findResourceIcon(0, iconId), bar);
        }
    }
    // Released before ok is tested, so that success and failure both give the block back.
    release();
    if (!ok) return failLoad(bar);
    close();
    // The old file and its format stay until the set is saved as a .smi file.
    flags |= kSetChanged;
    relayoutBar(1, bar);
    return 1;
}

int IconSetFile::writeSetFile(IconBar* bar, int ask) {
    // An unchanged set is reported as saved without touching the disk.
    if (!(flags & kSetChanged)) return kSetSaved;
    char oldPath[kPathField];
    // The new name and flags are put into the object first, because the checks below compare
    // path_. The copies taken here let giveUp restore both on each refusal or failure.
    std::memcpy(oldPath, path_, sizeof oldPath);
    const std::uint8_t oldFlags = flags;
    const bool wasOld = flags & kSetOldFormat;
    flags &= static_cast<std::uint8_t>(~kSetOldFormat);
    replaceExtension(path_, moduleString(kStringSmi).c_str());
    // Refused or failed, the set goes on naming the file it came from.
    auto giveUp = [&](int code) {
        std::memcpy(path_, oldPath, sizeof oldPath);
        flags = oldFlags;
        return code;
    };

    if (list) {
        // The target name is already listed. With ask equal to 1, a set with the same description
        // but another path is refused first; only then is the user asked about overwriting.
        if (IconSetFile* listed = findListedSet(list, path_)) {
            list->current = listed;
            if (ask == 1) {
                IconSetFile* named = nullptr;
                for (IconSetFile* s = list->first; s && !named; s = s->listLink)
                    if (sameText(s->description, description)) named = s;
                if (named && !sameText(named->path(), path_)) {
                    showWarning(list, kStringDuplicate, description, plat::MB_OK, nullptr);
                    return giveUp(kSetDuplicateDescription);
                }
                int answer = 0;
                showWarning(list, kStringExists, path_, plat::MB_YESNO, &answer);
                if (answer != plat::IDYES) return giveUp(kSetOverwriteDeclined);
            }
            // list->current was pointed at the listed set above, so that is the one renamed; if it
            // has this description already, nothing changes.
            renameCurrentSet(list, description);
        } else {
            // The name is new to the list, so a set with this description would be a second one
            // under the same text. This is tested whatever ask is.
            for (IconSetFile* s = list->first; s; s = s->listLink)
                if (sameText(s->description, description)) {
                    showWarning(list, kStringDuplicate, description, plat::MB_OK, nullptr);
                    return giveUp(kSetDuplicateDescription);
                }
            // A file of that name that is not listed (another application's set, say) is not
            // overwritten without asking either.
            if (ask == 1) {
                IconFile probe(path_);
                const bool exists = probe.openForReading() != 0;
                probe.close();
                // Starts as yes, so a file that cannot be opened for reading is taken as absent
                // and raises no question.
                int answer = plat::IDYES;
                if (exists) showWarning(list, kStringExists, path_, plat::MB_YESNO, &answer);
                if (answer != plat::IDYES) return giveUp(kSetOverwriteDeclined);
            }
            insertSetInOrder(list, this);
        }
    }

    close();
    if (!openForWriting()) return giveUp(kSetWriteFailed);
    unsigned char header[kSetHeaderSize] = {'I', 'C', '2'};
    header[3] = static_cast<unsigned char>(appId & 0xFF);
    header[4] = static_cast<unsigned char>(appId >> 8);
    // 5 bytes of signature and id plus 16 of description make exactly the 21-byte header.
    std::memcpy(header + 5, description, kSetDescriptionField);
    header[kSetHeaderSize - 1] = 0;
    const bool written = writeBytes(header, sizeof header) && writeBarIcons(*this, bar);
    // commit is tried only when the header and all icons were written.
    if (!written || !commit()) {
        close();
        return giveUp(kSetWriteFailed);
    }
    // The old-format file is removed only after the commit, so a failed save still has it. The
    // names are compared because with equal ones this would delete the file just written.
    if (wasOld && !sameText(oldPath, path_)) {
        IconFile old(oldPath);
        old.remove();
    }
    flags &= static_cast<std::uint8_t>(~kSetChanged);
    return kSetSaved;
}

void IconSetFile::closeAndCache() {
    close();
    if (!list || list->cacheLimit == 0) return;
    // A set already cached keeps its place, so the order is that of first entry, not of last use.
    for (IconSetFile* s = list->cacheHead; s; s = s->cacheLink)
        if (s == this) return;
    cacheLink = list->cacheHead;
    list->cacheHead = this;
    ++list->cacheCount;
    if (list->cacheCount <= list->cacheLimit) return;
    // The set cached longest ago goes, unless a bar shows it: then the next older one.
    IconSetFile* victim = nullptr;
    // The walk runs from newer to older and keeps the last set not shown. With a limit of 5 and a
    // sixth set added, the order is 6 5 4 3 2 1 and set 1 goes, or set 2 if a bar shows set 1. If
    // all are shown there is no victim, and the cache stays above its limit.
    for (IconSetFile* s = list->cacheHead->cacheLink; s; s = s->cacheLink)
        if (!s->shown()) victim = s;
    moduleDelete(victim);
}

// ---- the list ----

bool setListPath(const IconSetList* list, const char* name, char* out) {
    out[0] = 0;
    if (!name || std::strlen(name) > kPathMax) return false;
    std::strcpy(out, name);
    // Paths are compared byte for byte elsewhere, so the client's spelling has to be brought to
    // lower case here.
    plat::AnsiLower(out);
    return resolveInDirectory(list ? list->directory.directory : "", out);
}

IconSetFile* findListedSet(const IconSetList* list, const char* path) {
    for (IconSetFile* s = list ? list->first : nullptr; s; s = s->listLink)
        if (sameText(s->path(), path)) return s;
    return nullptr;
}

void insertSetInOrder(IconSetList* list, IconSetFile* set) {
    // p ends at the link where the set belongs: inserting B into A, C stops at A's link, B then
    // points to C and A to B. The set must not be in the list already, or the chain would close on
    // itself.
    IconSetFile** p = &list->first;
    while (*p && plat::lstrcmp((*p)->description, set->description) <= 0) p = &(*p)->listLink;
    set->listLink = *p;
    *p = set;
    set->list = list;
}

void unlinkSetFromList(IconSetList* list, IconSetFile* set) {
    // Does nothing to the chain if the set is not in it. set->list is left alone, since shown()
    // and the destructor still need it.
    for (IconSetFile** p = &list->first; *p; p = &(*p)->listLink)
        if (*p == set) {
            *p = set->listLink;
            set->listLink = nullptr;
            break;
        }
    if (list->current == set) list->current = nullptr;
}

namespace {

bool listed(const IconSetList* list, const IconSetFile* set) {
    for (const IconSetFile* s = list->first; s; s = s->listLink)
        if (s == set) return true;
    return false;
}

bool cached(const IconSetList* list, const IconSetFile* set) {
    for (const IconSetFile* s = list->cacheHead; s; s = s->cacheLink)
        if (s == set) return true;
    return false;
}

// A set leaving the list: a cached one stays as an object, as does one a bar shows (it joins
// the cache, which owns it from then on); any other is destroyed.
void dropFromList(IconSetList* list, IconSetFile* set) {
    unlinkSetFromList(list, set);
    if (cached(list, set)) return;
    if (set->shown()) {
        set->cacheLink = list->cacheHead;
        list->cacheHead = set;
        ++list->cacheCount;
        return;
    }
    moduleDelete(set);
}

bool opensForReading(const char* path) {
    IconFile probe(path);
    const bool ok = probe.openForReading() != 0;
    probe.close();
    return ok;
}

}  // namespace

void defaultSetPath(const IconSetList* list, char* out) {
    // Each failure leaves the empty string, which callers test through the first character. The
    // directory string belongs to this function and is freed here.
    out[0] = 0;
    const IconManagerBase* manager = list ? list->manager : nullptr;
    if (!manager || !manager->catalogueFile || !manager->catalogueFile[0]) return;
    char* dir = directoryOf(manager->catalogueFile);
    if (!dir) return;
    std::strcpy(out, "default.smi");
    if (!prefixDirectory(dir, out)) out[0] = 0;
    moduleFree(dir);
}

int addSetFile(IconSetList* list, const char* name) {
    if (!list || !name || !name[0] || findListedSet(list, name)) return 0;
    IconSetFile* set = nullptr;
    // A cached object for the same file is used again, so that one file does not get two objects.
    for (IconSetFile* s = list->cacheHead; s && !set; s = s->cacheLink)
        if (sameText(s->path(), name)) set = s;
    if (set) {
        set->list = list;
    } else {
        set = moduleNew<IconSetFile>(name, list);
        if (!set) return 0;
        // An object that did not keep the path exactly as given could not be found again by
        // findListedSet.
        if (!sameText(set->path(), name)) {
            moduleDelete(set);
            return 0;
        }
    }
    // A set whose application id is 0 is accepted for every application.
    if (set->valid() && (set->appId == 0 || set->appId == list->appId)) {
        insertSetInOrder(list, set);
        return 1;
    }
    if (!set->shown()) moduleDelete(set);
    return 0;
}

void scanSets(IconSetList* list) {
    if (!list || list->scanState == kScanNone) return;
    const std::uint16_t state = list->scanState;
    // Cleared at the start, so the scan runs once and later calls return at once until
    // createSetList asks for another.
    list->scanState = kScanNone;
    char defaultPath[kPathField];
    defaultSetPath(list, defaultPath);
    bool haveDefault = false;
    for (IconSetFile* s = list->first; s;) {
        // Taken before s can be destroyed or unlinked below, either of which would lose the link.
        IconSetFile* next = s->listLink;
        const bool isDefault = defaultPath[0] && sameText(s->path(), defaultPath);
        if (isDefault) haveDefault = true;
        // Sets a bar shows stay: the bar saves into them and must not reach a freed set.
        if (state == kScanKeep && !s->shown() && !opensForReading(s->path())) {
            // The default set's file cannot be opened, so its object goes as well and the path is
            // tried afresh after the loop.
            if (isDefault) haveDefault = false;
            moduleDelete(s);
        } else if (state == kScanFresh && !isDefault) {
            dropFromList(list, s);
        }
        s = next;
    }
    if (!haveDefault && defaultPath[0]) addSetFile(list, defaultPath);
    char directory[kPathField];
    // setScan is given the list's directory scan to fill, so the name it takes must not lie inside
    // that same structure.
    std::memcpy(directory, list->directory.directory, sizeof directory);
    for (const char* ext : {"smi", "ini"}) {
        setScan(list->directory, directory, ext);
        for (char* hit = findFirstFile(list->directory); hit; hit = findNextFile(list->directory)) {
            // The default set was dealt with above. addSetFile turns down names already listed, so
            // sets that were kept are not added twice.
            if (!(ext[0] == 's' && sameText(hit, defaultPath))) addSetFile(list, hit);
            moduleFree(hit);
        }
    }
}

bool createSetList(IconManagerBase* manager, const char* directory, std::uint16_t appId) {
    if (!manager) return false;
    IconSetList* list = manager->setList;
    if (!list) {
        list = moduleNew<IconSetList>();
        if (!list) return false;
        list->manager = manager;
        list->appId = appId;
        manager->setList = list;
    }
    char dir[kPathField] = {};
    if (directory && std::strlen(directory) <= kPathMax) std::strcpy(dir, directory);
    plat::AnsiLower(dir);
    // Must be compared before setScan replaces the old directory. The same directory means sets
    // are kept if their files still open; another one means a fresh list.
    const bool same = sameText(dir, list->directory.directory);
    setScan(list->directory, dir, "smi");
    const std::uint16_t state = same ? kScanKeep : kScanFresh;
    if (!list->first) {
        list->scanState = state;
        scanSets(list);
        return true;
    }
    char defaultPath[kPathField];
    defaultSetPath(list, defaultPath);
    IconSetFile* defaultSet = defaultPath[0] ? findListedSet(list, defaultPath) : nullptr;
    for (IconBar* bar = manager->firstBar; bar; bar = bar->nextBar) {
        // With a default set listed, a bar moves to it if the directory changed or its own file no
        // longer opens. Without one, each bar's set is saved while still attached, then the bar is
        // emptied and redrawn.
        if (defaultSet) {
            if (bar->set && bar->set != defaultSet && (!same || !opensForReading(bar->set->path())))
                applySetToBar(defaultSet, bar);
        } else if (bar->set) {
            saveBarSet(bar);
            bar->set = nullptr;
            removeAllEntries(bar);
            if (bar->window) plat::InvalidateRect(bar->window, nullptr, 1);
        }
    }
    if (!same)
        for (IconSetFile* s = list->first; s;) {
            IconSetFile* next = s->listLink;
            if (s != defaultSet) dropFromList(list, s);
            s = next;
        }
    // Only marked: the directory is read when scanSets next runs.
    list->scanState = state;
    return true;
}

void destroySetList(IconManagerBase* manager) {
    IconSetList* list = manager ? manager->setList : nullptr;
    if (!list) return;
    for (IconBar* bar = manager->firstBar; bar; bar = bar->nextBar) bar->set = nullptr;
    // Cached sets are only unlinked here and destroyed by the loop that follows, which relies on
    // the destructor to move cacheHead on. The list itself goes last, because those destructors
    // use it.
    while (IconSetFile* s = list->first) {
        unlinkSetFromList(list, s);
        if (!cached(list, s)) moduleDelete(s);
    }
    while (list->cacheHead) moduleDelete(list->cacheHead);
    manager->setList = nullptr;
    moduleDelete(list);
}

int selectSetByFile(IconSetList* list, const char* name) {
    char path[kPathField];
    if (!list || !setListPath(list, name, path)) return 0;
    // While a scan is pending, a cached set with this path is selected without reading the
    // directory, and the scan stays pending. The set may have left the list, so it is put back if
    // needed.
    if (list->scanState != kScanNone)
        for (IconSetFile* s = list->cacheHead; s; s = s->cacheLink)
            if (sameText(s->path(), path)) {
                if (!listed(list, s)) insertSetInOrder(list, s);
                list->current = s;
                return 1;
            }
    scanSets(list);
    list->current = findListedSet(list, path);
    return list->current ? 1 : 0;
}

int selectSetByDescription(IconSetList* list, const char* text) {
    if (!list || !text) return 0;
    if (list->scanState != kScanNone) {
        char defaultPath[kPathField];
        defaultSetPath(list, defaultPath);
        for (IconSetFile* s = list->cacheHead; s; s = s->cacheLink) {
            if (!sameText(s->description, text)) continue;
            char* dir = directoryOf(s->path());
            // The cache may still hold sets from an earlier directory, so a matching description
            // is not enough: the file must be in the present directory or be the default set.
            const bool here = dir && sameText(dir, list->directory.directory);
            moduleFree(dir);
            if (here || sameText(s->path(), defaultPath)) {
                if (!listed(list, s)) insertSetInOrder(list, s);
                list->current = s;
                return 1;
            }
        }
    }
    scanSets(list);
    for (IconSetFile* s = list->first; s; s = s->listLink)
        if (sameText(s->description, text)) {
            list->current = s;
            return 1;
        }
    list->current = nullptr;
    return 0;
}

void resetSetWalk(IconSetList* list) {
    if (list) list->current = nullptr;
}

int nextSet(IconSetList* list) {
    if (!list) return 0;
    // A scan can destroy sets, so it runs only at the start of a walk, when no position is held.
    // For a list A, B the calls after resetSetWalk return 1, 1, 0; the 0 leaves current null, so a
    // further call starts again at A.
    if (!list->current) scanSets(list);
    list->current = list->current ? list->current->listLink : list->first;
    return list->current ? 1 : 0;
}

int applyCurrentSet(IconSetList* list, IconBar* bar) {
    if (!list || !list->current || !bar) return 0;
    return applySetToBar(list->current, bar);
}

void renameCurrentSet(IconSetList* list, const char* text) {
    IconSetFile* set = list ? list->current : nullptr;
    if (!set || !text) return;
    char cut[kSetDescriptionField] = {};
    // Cut to 15 characters before comparing, so a longer text that shortens to the present
    // description does not mark the set changed. The copy also allows text to be the set's own
    // description.
    std::strncpy(cut, text, sizeof cut - 1);
    if (sameText(set->description, cut)) return;
    set->setDescription(cut);
    set->flags |= kSetChanged;
}

void deleteSet(IconSetList* list, IconSetFile* set) {
    if (!list || !set) return;
    // With kSetChanged gone, a later writeSetFile returns at once and does not bring the file
    // back.
    set->flags = 0;
    // Picked before unlinking, which clears listLink. In A, B, C the bars of B go to C, and those
    // of C wrap round to A.
    IconSetFile* after = set->listLink ? set->listLink : list->first;
    // The only set: its bars are left without one.
    if (after == set) after = nullptr;
    if (list->manager)
        for (IconBar* bar = list->manager->firstBar; bar; bar = bar->nextBar)
            if (bar->set == set) bar->set = after;
    unlinkSetFromList(list, set);
    set->remove();
}

}  // namespace mrvicn
