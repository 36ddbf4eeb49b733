/*
 * Answers the calls of a note database API from plain text files under one store directory.
 * Opening a database, note or view puts an entry into the process-wide State and hands out a
 * number; later calls look that number up, work on the copy in memory, and touch the files again
 * only where they read or save. Most calls pass through TABRIX_ENTER, which applies injected
 * failures and demands TabrixInit first, and return through record, which can log them. The tabrix
 * namespace prepares the store, injects failures and reads the results back.
 */
#include "platform/tabrix/tabrix.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kernel/settings.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

// An open note is a private copy of its items. It carries its own database directory, so it can
// still be saved after the database handle is closed.
struct Note {
    std::string dbDir;
    TabrixNoteId id = 0;  // 0 until a new note is first saved
    tabrix::Items items;
};
// The note ids of a view in file order, copied when the collection is opened; a view rewritten
// later does not change it.
struct Collection {
    std::vector<TabrixNoteId> ids;
};
struct Failure {
    std::string name;
    std::uint32_t result;
    int skip;
    int times;
};

// Everything the calls share, kept without a lock. The four maps own what their handles stand for,
// so erasing an entry is what closes or frees it.
struct State {
    std::string dir;
    bool started = false;
    std::map<TabrixHandle, std::string> dbs;  // handle -> database directory
    std::map<TabrixHandle, Note> notes;
    std::map<TabrixHandle, Collection> collections;
    std::map<TabrixHandle, std::vector<std::uint32_t>> memory;
    TabrixHandle nextHandle = 1;
    bool recording = false;  // calls are logged only while a test asks for it
    std::vector<std::string> log;
    std::vector<Failure> failures;
};
State& st() {
    static State s;
    return s;
}

TabrixHandle newHandle() {
    auto& s = st();
    // 0 stands for "no handle" (QVXReadEntries answers it for an empty result), so a counter that
    // has wrapped to 0 goes on at 1. One counter serves all four maps, so until it wraps a note
    // handle is not mistaken for a database handle.
    if (s.nextHandle == 0) s.nextHandle = 1;
    return s.nextHandle++;
}

std::string lower(std::string v) {
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

// Turns a database path or view name into a single file name that is the same for any letter case:
// "Mail\Jane.qdb" gives "mail_jane.qdb". Slashes become underscores and a leading dot gets one in
// front (".." gives "_.."), so the result stays inside its directory. Different names can share a
// key, as "a b" and "a_b" do.
std::string keyOf(const std::string& name) {
    std::string k = lower(name);
    for (auto& c : k)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    if (k.empty() || k[0] == '.') k.insert(k.begin(), '_');
    return k;
}

std::string root() { return tabrix::storeDirectory(); }
std::string dbDirFor(const std::string& path) { return root() + "/db/" + keyOf(path); }

// An absent file and an empty one both give ""; callers that must tell them apart pass found.
std::string readText(const std::string& path, bool* found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (found) *found = static_cast<bool>(in);
    if (!in) return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Saving never loses the old file: a temporary beside it, then a rename over it.
bool writeText(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename. The process id in the temporary's
        // name keeps two processes that save the same file from writing into one temporary.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        // Tested after the flush, because buffered output may report a full disk only then; the
        // half-written temporary is removed and the old file stays as it was.
        if (!out) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

// Keeps a value on one line of the item file: a line break becomes backslash and n, and a
// backslash is doubled so that unescape can tell the two apart.
std::string escape(const std::string& v) {
    std::string o;
    for (char c : v) {
        if (c == '\\') o += "\\\\";
        else if (c == '\n') o += "\\n";
        else o += c;
    }
    return o;
}
std::string unescape(const std::string& v) {
    std::string o;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Takes the pair as a whole, so a doubled backslash followed by n comes back as a
        // backslash and an n, not as a line break. A lone backslash at the end is kept.
        if (v[i] == '\\' && i + 1 < v.size()) {
            ++i;
            o += v[i] == 'n' ? '\n' : v[i];
        } else {
            o += v[i];
        }
    }
    return o;
}

tabrix::Items parseItems(const std::string& text) {
    tabrix::Items items;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits the line, so "Formula=a=b" gives the item Formula with the
        // value "a=b". A line without '=' is dropped.
        auto eq = line.find('=');
        if (eq != std::string::npos) items[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    }
    return items;
}
std::string formatItems(const tabrix::Items& items) {
    std::string o;
    for (const auto& [k, v] : items) o += k + "=" + escape(v) + "\n";
    return o;
}

// A damaged store file gives id 0 rather than an exception.
TabrixNoteId parseId(const std::string& text) {
    return static_cast<TabrixNoteId>(std::strtoul(text.c_str(), nullptr, 10));
}

// Notes and views of a database draw from the same counter file. Without one the first id is 0x100
// (256) and 260 is stored; the next call answers 260 and stores 264.
TabrixNoteId takeNoteId(const std::string& dbDir) {
    std::string next = firstLine(readText(dbDir + "/next"));
    TabrixNoteId id = next.empty() ? 0x100 : parseId(next);
    writeText(dbDir + "/next", std::to_string(id + 4) + "\n");
    return id;
}

std::string noteIdName(TabrixNoteId id) { return std::to_string(id); }

// The value of an environment setting; names compare without regard to case.
std::optional<std::string> findSetting(const char* name) {
    std::istringstream in(readText(root() + "/environment"));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // The first matching line wins, which is why setEnvironment removes the old lines before
        // it appends the new one.
        if (eq != std::string::npos && strcasecmp(line.substr(0, eq).c_str(), name) == 0) return line.substr(eq + 1);
    }
    return std::nullopt;
}

// Decides whether this call of name fails, and uses up the injected entry as it goes. With skip 2
// and times 2, calls one and two pass, calls three and four get the result, and the entry is
// erased with the fourth.
std::optional<std::uint32_t> injected(const char* name) {
    for (auto it = st().failures.begin(); it != st().failures.end(); ++it) {
        if (it->name != name) continue;
        if (it->skip > 0) {
            --it->skip;
            // Returning here means a later entry for the same name is not looked at until this one
            // is used up.
            return std::nullopt;
        }
        std::uint32_t r = it->result;
        if (--it->times <= 0) st().failures.erase(it);
        return r;
    }
    return std::nullopt;
}

std::string quote(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

// Passes the result through unchanged, so each call can end in "return record(...)". While
// recording it adds a line to the log in memory and to calls.log in the store. Pointers are logged
// as "ptr" or "null", which keeps the log the same from run to run.
template <typename R>
R record(const std::string& call, R result) {
    if (!st().recording) return result;
    std::ostringstream o;
    if constexpr (std::is_pointer_v<R>) o << call << " = " << (result ? "ptr" : "null");
    else o << call << " = " << static_cast<unsigned long>(result);
    st().log.push_back(o.str());
    std::ofstream(root() + "/calls.log", std::ios::app) << o.str() << "\n";
    return result;
}

// Each call: the injected failure first, then the run time must be started.
#define TABRIX_ENTER(name, call, failValue)                                                  \
    const std::string callText = call;                                                      \
    if (auto f = injected(name)) return record(callText, static_cast<decltype(failValue)>(*f)); \
    if (!st().started) return record(callText, static_cast<decltype(failValue)>(TABRIX_ERR_NOT_STARTED))

}  // namespace

// Does not use TABRIX_ENTER, whose check for a started run time would refuse the very call that
// starts it.
TabrixStatus TabrixInit() {
    const std::string callText = "TabrixInit()";
    if (auto f = injected("TabrixInit")) return record(callText, static_cast<TabrixStatus>(*f));
    st().started = true;
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus TabrixTerm() {
    const std::string callText = "TabrixTerm()";
    if (auto f = injected("TabrixTerm")) return record(callText, static_cast<TabrixStatus>(*f));
    // Only the flag changes: open handles stay in their maps, and work again after another
    // TabrixInit.
    st().started = false;
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus MailGetDomainName(char* buffer) {
    TABRIX_ENTER("MailGetDomainName", "MailGetDomainName()", TabrixStatus{});
    bool found = false;
    std::string d = firstLine(readText(root() + "/maildomain", &found));
    if (!found || !buffer) return record(callText, TabrixStatus{TABRIX_ERR_NOT_FOUND});
    // The buffer must hold 32 bytes; a longer domain is cut to 31 characters and terminated.
    std::snprintf(buffer, 32, "%s", d.c_str());
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QVXCloseCollection(TabrixHandle collection) {
    TABRIX_ENTER("QVXCloseCollection", "QVXCloseCollection(" + std::to_string(collection) + ")", TabrixStatus{});
    if (!st().collections.erase(collection)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QVXFindDesignNote(TabrixHandle db, const char* viewName, uint16_t noteClass, TabrixNoteId* noteId) {
    TABRIX_ENTER("QVXFindDesignNote",
                 "QVXFindDesignNote(" + std::to_string(db) + ", " + quote(viewName) + ", " + std::to_string(noteClass) + ")",
                 TabrixStatus{});
    auto it = st().dbs.find(db);
    if (it == st().dbs.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!viewName || !noteId) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    bool found = false;
    // The view's file is named by keyOf, so the name matches in any letter case, and its first
    // line is the view's note id. noteClass is logged but does not narrow the search.
    std::string text = readText(it->second + "/views/" + keyOf(viewName), &found);
    if (!found) return record(callText, TabrixStatus{TABRIX_ERR_NOT_FOUND});
    *noteId = parseId(firstLine(text));
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QVXOpenCollection(TabrixHandle viewDb, TabrixHandle dataDb, TabrixNoteId viewNoteId, uint16_t flags,
                               TabrixHandle unreadList, TabrixHandle* collection, void*, void*, void*, void*) {
    TABRIX_ENTER("QVXOpenCollection",
                 "QVXOpenCollection(" + std::to_string(viewDb) + ", " + std::to_string(dataDb) + ", " +
                     std::to_string(viewNoteId) + ", " + std::to_string(flags) + ", " + std::to_string(unreadList) + ")",
                 TabrixStatus{});
    auto it = st().dbs.find(viewDb);
    if (it == st().dbs.end() || !st().dbs.count(dataDb)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!collection) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    std::error_code ec;
    // Views are filed by name but asked for by id, so each file's first line is compared until one
    // matches; the lines after it become the collection. dataDb only has to be an open handle.
    for (const auto& e : fs::directory_iterator(it->second + "/views", ec)) {
        std::istringstream in(readText(e.path().string()));
        std::string line;
        if (!std::getline(in, line) || parseId(line) != viewNoteId) continue;
        Collection c;
        while (std::getline(in, line))
            if (!line.empty()) c.ids.push_back(parseId(line));
        TabrixHandle h = newHandle();
        st().collections[h] = std::move(c);
        *collection = h;
        return record(callText, TabrixStatus{TABRIX_NOERROR});
    }
    return record(callText, TabrixStatus{TABRIX_ERR_NOT_FOUND});
}

TabrixStatus QVXReadEntries(TabrixHandle collection, TabrixCollectionPosition* position, uint16_t skipNavigator,
                            uint32_t skipCount, uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask,
                            TabrixHandle* buffer, void*, void*, uint32_t* entries, void*) {
    TABRIX_ENTER("QVXReadEntries",
                 "QVXReadEntries(" + std::to_string(collection) + ", " + std::to_string(skipNavigator) + ", " +
                     std::to_string(skipCount) + ", " + std::to_string(returnNavigator) + ", " +
                     std::to_string(returnCount) + ", " + std::to_string(returnMask) + ")",
                 TabrixStatus{});
    auto it = st().collections.find(collection);
    if (it == st().collections.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!position || !buffer || !entries) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    // The index counts from 1, and 0 is taken as 1. With index 3, skipCount 1 and returnCount 4,
    // start becomes 2 + 1 = 3 and the fourth to seventh ids are returned. The position itself is
    // not advanced, so the caller moves it on.
    std::size_t start = position->index ? position->index - 1 : 0;
    start += skipCount;
    std::vector<std::uint32_t> ids;
    for (std::size_t i = start; i < it->second.ids.size() && ids.size() < returnCount; ++i) ids.push_back(it->second.ids[i]);
    *entries = static_cast<uint32_t>(ids.size());
    *buffer = 0;
    // An empty result is still a success, with 0 entries and buffer 0. Otherwise the ids become a
    // memory block the caller owns: OSLockObject gives its address and OSMemFree ends it.
    if (!ids.empty()) {
        TabrixHandle h = newHandle();
        st().memory[h] = std::move(ids);
        *buffer = h;
    }
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBDbClose(TabrixHandle db) {
    TABRIX_ENTER("QDBDbClose", "QDBDbClose(" + std::to_string(db) + ")", TabrixStatus{});
    // Notes and collections opened through the handle live on, as they hold copies and do not
    // refer back to it.
    if (!st().dbs.erase(db)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBDbInfoGet(TabrixHandle db, char* info) {
    TABRIX_ENTER("QDBDbInfoGet", "QDBDbInfoGet(" + std::to_string(db) + ")", TabrixStatus{});
    auto it = st().dbs.find(db);
    if (it == st().dbs.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!info) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    // Answers the directory's name, which is the key made by keyOf and not the path as it was
    // opened. The buffer must hold 128 bytes.
    std::snprintf(info, 128, "%s", fs::path(it->second).filename().string().c_str());
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBDbOpen(const char* path, TabrixHandle* db) {
    TABRIX_ENTER("QDBDbOpen", "QDBDbOpen(" + quote(path) + ")", TabrixStatus{});
    if (!path || !db) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    std::string dir = dbDirFor(path);
    std::error_code ec;
    // Opening never creates a database; createDatabase must have made the directory. Each open
    // gives a handle of its own, even for the same path.
    if (!fs::is_directory(dir, ec)) return record(callText, TabrixStatus{TABRIX_ERR_NOT_FOUND});
    TabrixHandle h = newHandle();
    st().dbs[h] = dir;
    *db = h;
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

uint16_t QDBItemGetText(TabrixHandle note, const char* item, char* buffer, uint16_t size) {
    TABRIX_ENTER("QDBItemGetText", "QDBItemGetText(" + std::to_string(note) + ", " + quote(item) + ")", uint16_t{});
    auto it = st().notes.find(note);
    // A size of 0 has to stop here, since size - 1u below would wrap to a huge length.
    if (it == st().notes.end() || !item || !buffer || size == 0) return record(callText, uint16_t{0});
    auto v = it->second.items.find(item);
    std::string text = v == it->second.items.end() ? "" : v->second;
    // One byte is kept for the terminator: size 5 and the text "abcdefg" give "abcd" and the
    // answer 4. An item the note lacks reads as "" with length 0.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1u);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return record(callText, static_cast<uint16_t>(n));
}

TabrixStatus QDBItemInfo(TabrixHandle note, const char* item, uint16_t nameLength, void*, void*, void*, void*) {
    TABRIX_ENTER("QDBItemInfo", "QDBItemInfo(" + std::to_string(note) + ", " + quote(item) + ", " + std::to_string(nameLength) + ")",
                 TabrixStatus{});
    auto it = st().notes.find(note);
    if (it == st().notes.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!item) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    std::string name(item, strnlen(item, nameLength));
    if (!it->second.items.count(name)) return record(callText, TabrixStatus{TABRIX_ERR_ITEM_NOT_FOUND});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBItemSetText(TabrixHandle note, const char* item, const char* text, uint16_t length) {
    TABRIX_ENTER("QDBItemSetText", "QDBItemSetText(" + std::to_string(note) + ", " + quote(item) + ", " +
                                       (text ? "\"" + std::string(text, strnlen(text, length)) + "\"" : "null") + ")",
                 TabrixStatus{});
    auto it = st().notes.find(note);
    if (it == st().notes.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!item || !text) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    // Takes at most length bytes and stops at a zero byte before that. Only the copy in memory
    // changes; QDBNoteUpdate writes it to the store.
    it->second.items[item] = std::string(text, strnlen(text, length));
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBNoteClose(TabrixHandle note) {
    TABRIX_ENTER("QDBNoteClose", "QDBNoteClose(" + std::to_string(note) + ")", TabrixStatus{});
    // Changes that were not saved with QDBNoteUpdate are lost with the entry.
    if (!st().notes.erase(note)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBNoteCreate(TabrixHandle db, TabrixHandle* note) {
    TABRIX_ENTER("QDBNoteCreate", "QDBNoteCreate(" + std::to_string(db) + ")", TabrixStatus{});
    auto it = st().dbs.find(db);
    if (it == st().dbs.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!note) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    TabrixHandle h = newHandle();
    // Nothing is written yet: id 0 marks the note as new, so one closed without a save uses up no
    // id.
    st().notes[h] = Note{it->second, 0, {}};
    *note = h;
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBNoteOpen(TabrixHandle db, TabrixNoteId noteId, uint16_t flags, TabrixHandle* note) {
    TABRIX_ENTER("QDBNoteOpen", "QDBNoteOpen(" + std::to_string(db) + ", " + std::to_string(noteId) + ", " + std::to_string(flags) + ")",
                 TabrixStatus{});
    auto it = st().dbs.find(db);
    if (it == st().dbs.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    if (!note) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    bool found = false;
    std::string text = readText(it->second + "/notes/" + noteIdName(noteId), &found);
    if (!found) return record(callText, TabrixStatus{TABRIX_ERR_NOTE_NOT_FOUND});
    TabrixHandle h = newHandle();
    // Each open parses its own copy. When two handles on the same note are both saved, the later
    // save replaces the whole file, including items the other one changed.
    st().notes[h] = Note{it->second, noteId, parseItems(text)};
    *note = h;
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus QDBNoteUpdate(TabrixHandle note, uint16_t flags) {
    TABRIX_ENTER("QDBNoteUpdate", "QDBNoteUpdate(" + std::to_string(note) + ", " + std::to_string(flags) + ")", TabrixStatus{});
    auto it = st().notes.find(note);
    if (it == st().notes.end()) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    Note& n = it->second;
    // The id is stored in the note before the write, so a repeated update, even after a failed
    // one, goes to the same file.
    if (n.id == 0) n.id = takeNoteId(n.dbDir);
    if (!writeText(n.dbDir + "/notes/" + noteIdName(n.id), formatItems(n.items)))
        return record(callText, TabrixStatus{TABRIX_ERR_IO});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

uint32_t OSGetEnvironmentLong(const char* name) {
    TABRIX_ENTER("OSGetEnvironmentLong", "OSGetEnvironmentLong(" + quote(name) + ")", uint32_t{});
    auto v = name ? findSetting(name) : std::nullopt;
    // Base 0 lets the prefix choose the number system: "0x10" is 16, "010" is 8 and "10" is 10. A
    // missing setting and a null name give 0.
    return record(callText, v ? static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 0)) : uint32_t{0});
}

uint16_t OSGetEnvironmentString(const char* name, char* buffer, uint16_t size) {
    TABRIX_ENTER("OSGetEnvironmentString", "OSGetEnvironmentString(" + quote(name) + ", " + std::to_string(size) + ")", uint16_t{});
    auto v = name && buffer && size ? findSetting(name) : std::nullopt;
    if (!v) return record(callText, uint16_t{0});
    std::size_t n = std::min<std::size_t>(v->size(), size - 1u);
    std::memcpy(buffer, v->data(), n);
    buffer[n] = 0;
    // The answer says that the setting was found, not how long it is; a value cut to size - 1
    // bytes also answers 1.
    return record(callText, uint16_t{1});
}

void* OSLockObject(TabrixHandle memory) {
    const std::string callText = "OSLockObject(" + std::to_string(memory) + ")";
    // TABRIX_ENTER would cast its status code to a pointer that looks like a good address, so each
    // failure here gives null, whatever result was injected.
    if (injected("OSLockObject")) return record(callText, static_cast<void*>(nullptr));
    auto it = st().memory.find(memory);
    if (!st().started || it == st().memory.end()) return record(callText, static_cast<void*>(nullptr));
    // The address points into the vector held by the map. Blocks added later do not move it; it
    // ends with OSMemFree or reset.
    return record(callText, static_cast<void*>(it->second.data()));
}

TabrixStatus OSMemFree(TabrixHandle memory) {
    TABRIX_ENTER("OSMemFree", "OSMemFree(" + std::to_string(memory) + ")", TabrixStatus{});
    if (!st().memory.erase(memory)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus OSPathNetConstruct(const char* port, const char* server, const char* file, char* path) {
    TABRIX_ENTER("OSPathNetConstruct", "OSPathNetConstruct(" + quote(port) + ", " + quote(server) + ", " + quote(file) + ")",
                 TabrixStatus{});
    if (!file || !path) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    // Joins server and file with "!!", so "srv" and "names.qdb" give "srv!!names.qdb"; a null or
    // empty server leaves the file alone. More than 80 characters are refused rather than cut, as
    // a cut path could name another database. port is only logged.
    std::string p = server && *server ? std::string(server) + "!!" + file : std::string(file);
    if (p.size() > 80) return record(callText, TabrixStatus{TABRIX_ERR_BAD_ARGUMENT});
    std::snprintf(path, 82, "%s", p.c_str());
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus OSUnlockObject(TabrixHandle memory) {
    TABRIX_ENTER("OSUnlockObject", "OSUnlockObject(" + std::to_string(memory) + ")", TabrixStatus{});
    // Locks are not counted, so this only checks the handle; it must come before OSMemFree, after
    // which the handle is unknown.
    if (!st().memory.count(memory)) return record(callText, TabrixStatus{TABRIX_ERR_BAD_HANDLE});
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

TabrixStatus SECKFMGetUserName(char* buffer) {
    TABRIX_ENTER("SECKFMGetUserName", "SECKFMGetUserName()", TabrixStatus{});
    bool found = false;
    std::string u = firstLine(readText(root() + "/user", &found));
    if (!found || u.empty() || !buffer) return record(callText, TabrixStatus{TABRIX_ERR_NO_USER});
    // At most 80 characters are copied, into a buffer that must hold 82 bytes.
    std::snprintf(buffer, 82, "%s", u.substr(0, 80).c_str());
    return record(callText, TabrixStatus{TABRIX_NOERROR});
}

namespace tabrix {

void setStoreDirectory(const std::string& dir) { st().dir = dir; }

// A directory set by setStoreDirectory comes first, then OMBREL_TABRIX_DIR, then a folder under
// HOME or, without HOME, under /tmp. It is worked out at each call, so a change takes effect at
// once, except for databases already open, which keep their full path.
std::string storeDirectory() {
    std::string d = st().dir;
    if (d.empty()) d = getEnv("OMBREL_TABRIX_DIR").value_or("");
    if (d.empty()) d = getEnv("HOME").value_or("/tmp") + "/.ombrel/tabrix";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

// Brings back the state of a fresh process, not started and with handles from 1 again, but keeps
// the chosen directory. The files in the store stay.
void reset() {
    std::string dir = st().dir;
    st() = State{};
    st().dir = dir;
}

void setUserName(const std::optional<std::string>& name) {
    std::error_code ec;
    if (name) writeText(root() + "/user", *name + "\n");
    else fs::remove(root() + "/user", ec);
}

void setMailDomain(const std::string& domain) { writeText(root() + "/maildomain", domain + "\n"); }

void setEnvironment(const std::string& name, const std::string& value) {
    std::istringstream in(readText(root() + "/environment"));
    std::string line, out;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos && strcasecmp(line.substr(0, eq).c_str(), name.c_str()) == 0) continue;
        out += line + "\n";
    }
    writeText(root() + "/environment", out + name + "=" + value + "\n");
}

void createDatabase(const std::string& path) {
    std::error_code ec;
    fs::create_directories(dbDirFor(path) + "/notes", ec);
    fs::create_directories(dbDirFor(path) + "/views", ec);
}

TabrixNoteId addNote(const std::string& dbPath, const Items& items) {
    createDatabase(dbPath);
    std::string dir = dbDirFor(dbPath);
    TabrixNoteId id = takeNoteId(dir);
    writeText(dir + "/notes/" + noteIdName(id), formatItems(items));
    return id;
}

TabrixNoteId addView(const std::string& dbPath, const std::string& viewName, const std::vector<TabrixNoteId>& notes) {
    createDatabase(dbPath);
    std::string dir = dbDirFor(dbPath);
    TabrixNoteId id = takeNoteId(dir);
    // The layout QVXOpenCollection reads: the view's own id, then one note id per line. Adding a
    // view under an existing name replaces its file and gives it a new id.
    std::string text = std::to_string(id) + "\n";
    for (auto n : notes) text += std::to_string(n) + "\n";
    writeText(dir + "/views/" + keyOf(viewName), text);
    return id;
}

std::vector<Items> readNotes(const std::string& dbPath) {
    std::vector<std::pair<TabrixNoteId, Items>> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dbDirFor(dbPath) + "/notes", ec)) {
        std::string name = e.path().filename().string();
        // Skips a temporary that writeText has not yet renamed or that an interrupted save left
        // behind.
        if (name.find(".tmp") != std::string::npos) continue;
        found.emplace_back(parseId(name), parseItems(readText(e.path().string())));
    }
    // A directory is listed in no fixed order, so the notes are sorted by number, which is the
    // order their ids were handed out; as text "1000" would come before "256".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Items> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// A reference to the live log, so it grows with further recorded calls and is emptied by
// clearCallLog or reset.
const std::vector<std::string>& callLog() { return st().log; }
void recordCalls(bool on) { st().recording = on; }
void clearCallLog() { st().log.clear(); }

void injectFailure(const std::string& name, std::uint32_t result, int nth, int times) {
    // nth counts from 1 and includes the next call: nth 3 skips two calls, while 1 or less fails
    // the next one. times below 1 counts as 1.
    st().failures.push_back(Failure{name, result, nth > 1 ? nth - 1 : 0, times < 1 ? 1 : times});
}
void clearFailures() { st().failures.clear(); }
// Blocks from QVXReadEntries not yet given to OSMemFree; 0 after a run means that none was left
// over.
std::size_t liveMemoryHandles() { return st().memory.size(); }

}  // namespace tabrix
}  // namespace plat
