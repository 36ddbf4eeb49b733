// What the installed shared objects export. A library loaded by name exports its export table's
// entry points and OmbrelExportTable (through which LoadLibrary finds the table), nothing more and
// nothing less; the platform library exports what its explicit list names; a library without a
// table exports C-linkage functions only. Internals must not be reachable: every one exported is
// a symbol programs can bind to, and every change to it an ABI change.
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "tests/support/process.h"

namespace {

using testsupport::run;

// The defined dynamic symbols of a shared object, as nm lists them (demangled when asked).
std::vector<std::string> dynamicSymbols(const std::string& file, bool demangle, std::string& error) {
    std::vector<std::string> argv{"nm", "-D", "--defined-only"};
    if (demangle) argv.push_back("-C");
    argv.push_back(file);
    auto result = run(argv);
    std::vector<std::string> names;
    if (result.exitCode != 0) {
        error = "nm failed on " + file + ": " + result.err;
        return names;
    }
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"; a demangled name may hold blanks.
        std::size_t first = line.find(' ');
        if (first == std::string::npos || first + 3 > line.size()) continue;
        names.push_back(line.substr(first + 3));
    }
    return names;
}

// The patterns of a version script: those inside extern "C++" { } (matched against demangled
// names) and the plain ones of its global part; "local: *" is not one.
struct ExportList {
    std::vector<std::string> cxx;
    std::vector<std::string> plain;
};

std::vector<std::string> patternsIn(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ';')) {
        std::size_t b = item.find_first_not_of(" \t\r\n\"");
        std::size_t e = item.find_last_not_of(" \t\r\n\"");
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

ExportList readExportList(const std::string& path) {
    std::string text = std::regex_replace(testsupport::readFile(path), std::regex(R"(/\*[\s\S]*?\*/)"), "");
    ExportList list;
    std::smatch m;
    std::regex cxxBlock(R"re(extern\s+"C\+\+"\s*\{([^}]*)\}\s*;?)re");
    if (std::regex_search(text, m, cxxBlock)) {
        list.cxx = patternsIn(m[1].str());
        text = m.prefix().str() + m.suffix().str();
    }
    std::regex global(R"(global:([^}]*?)(local:|\}))");
    if (std::regex_search(text, m, global)) list.plain = patternsIn(m[1].str());
    return list;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& name, std::set<std::string>& used) {
    for (const std::string& p : patterns) {
        if (fnmatch(p.c_str(), name.c_str(), 0) == 0) {
            used.insert(p);
            return true;
        }
    }
    return false;
}

// Everything wrong with what a shared object exports; empty when all is right.
// kind: "table" (loadable, with an export table), "resources" (a table and a resource image), "list" (a version script of its own), "c".
std::vector<std::string> exportProblems(const std::string& file, const std::string& kind, const std::string& map) {
    std::vector<std::string> problems;
    std::string error;
    std::vector<std::string> defined = dynamicSymbols(file, false, error);
    if (!error.empty()) return {error};

    if (kind == "table" || kind == "resources") {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return {file + " does not load: " + dlerror()};
        using TableFn = const plat::ExportTable* (*)();
        auto fn = reinterpret_cast<TableFn>(dlsym(handle, OMBREL_EXPORT_TABLE_SYMBOL));
        std::set<std::string> expected{OMBREL_EXPORT_TABLE_SYMBOL};
        // A resource library also exports its embedded image, through which its resources are found.
        if (kind == "resources") expected.insert({"OmbrelResourceImage", "OmbrelResourceImageSize"});
        if (!fn) {
            problems.push_back(file + " does not export " OMBREL_EXPORT_TABLE_SYMBOL ", so LoadLibrary cannot find its table");
        } else {
            const plat::ExportTable* table = fn();
            for (std::size_t i = 0; table && i < table->count; ++i) {
                const plat::ExportEntry& entry = table->entries[i];
                if (entry.ordinal == 0) continue;  // the entry procedure: the loader calls it through the table
                Dl_info info{};
                if (dladdr(entry.address, &info) && info.dli_sname && info.dli_saddr == entry.address)
                    expected.insert(info.dli_sname);
                else
                    problems.push_back(file + ": the function of table entry " + entry.name + " is not exported");
            }
        }
        std::set<std::string> have(defined.begin(), defined.end());
        for (const std::string& name : have)
            if (!expected.count(name)) problems.push_back(file + " exports " + name + ", which its export table does not name");
        for (const std::string& name : expected)
            if (!have.count(name)) problems.push_back(file + " does not export " + name);
        dlclose(handle);
    } else if (kind == "list") {
        ExportList list = readExportList(map);
        std::vector<std::string> demangled = dynamicSymbols(file, true, error);
        if (!error.empty()) return {error};
        std::set<std::string> used;
        for (std::size_t i = 0; i < defined.size(); ++i) {
            const std::string& shown = i < demangled.size() ? demangled[i] : defined[i];
            if (!matchesAny(list.plain, defined[i], used) && !matchesAny(list.cxx, shown, used))
                problems.push_back(file + " exports " + shown + ", which " + map + " does not name");
        }
        for (const auto* patterns : {&list.plain, &list.cxx})
            for (const std::string& p : *patterns)
                if (!used.count(p)) problems.push_back(file + " exports nothing that " + map + " names as " + p);
        if (list.plain.empty() && list.cxx.empty()) problems.push_back(map + " names nothing");
    } else {
        for (const std::string& name : defined)
            if (name.rfind("_Z", 0) == 0) problems.push_back(file + " exports the C++ symbol " + name);
    }
    return problems;
}

struct Listed {
    std::string kind;
    std::string map;
};

// build/ombrel-libraries.txt: "<target>|<kind>|<version script>" for every shared object the
// install holds.
std::map<std::string, Listed> listedLibraries() {
    std::map<std::string, Listed> out;
    std::istringstream lines(testsupport::readFile(std::string(OMBREL_BINARY_DIR) + "/ombrel-libraries.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t a = line.find('|');
        std::size_t b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out[line.substr(0, a)] = Listed{line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return out;
}

// The shared objects themselves (not their links) in a directory: library name -> file.
std::map<std::string, std::string> sharedObjectsIn(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (name.rfind("lib", 0) != 0 || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::size_t so = name.find(".so");
        if (so == std::string::npos || (so + 3 != name.size() && name[so + 3] != '.')) continue;
        out[name.substr(3, so - 3)] = path;
    }
    closedir(d);
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

TEST(InstalledSymbols, EachSharedObjectExportsItsEntryPointsAndNothingElse) {
    REQUIRE_TOOL("nm");
    testsupport::TempDir prefix;
    auto install = run({OMBREL_CMAKE_COMMAND, "--install", OMBREL_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    std::map<std::string, Listed> listed = listedLibraries();
    ASSERT_TRUE(listed.count("grx") && listed.count("krvapi_w") && listed.count("ombrel_platform"));
    EXPECT_EQ(listed["grx"].kind, "table");
    EXPECT_EQ(listed["ombrel_platform"].kind, "list");

    std::map<std::string, std::string> installed = sharedObjectsIn(prefix.file(OMBREL_INSTALL_LIBDIR));
    for (const auto& [name, file] : installed) EXPECT_TRUE(listed.count(name)) << "installed but not made as a library: " << file;
    for (const auto& [name, what] : listed) {
        SCOPED_TRACE(name);
        auto it = installed.find(name);
        ASSERT_NE(it, installed.end()) << "lib" << name << ".so is not installed";
        std::vector<std::string> problems = exportProblems(it->second, what.kind, what.map);
        EXPECT_TRUE(problems.empty()) << joined(problems);
    }
}

// The check itself: an exported internal function and a table hidden by "local: *" are caught.
TEST(InstalledSymbols, AnExportedInternalAndAHiddenTableAreRefused) {
    REQUIRE_TOOL("nm");
    std::string dir = OMBREL_SYMBOL_FIXTURE_DIR;
    std::vector<std::string> leaky = exportProblems(dir + "/libsymfix_leaky.so", "table", "");
    ASSERT_EQ(leaky.size(), 1u) << joined(leaky);
    EXPECT_NE(leaky[0].find("_ZN5leaky6helperEv"), std::string::npos) << leaky[0];

    std::vector<std::string> tableless = exportProblems(dir + "/libsymfix_tableless.so", "table", "");
    ASSERT_FALSE(tableless.empty());
    EXPECT_NE(tableless[0].find("does not export OmbrelExportTable"), std::string::npos) << joined(tableless);

    // As a library without a table it is sound: it exports C functions only; the leaky one is not.
    EXPECT_TRUE(exportProblems(dir + "/libsymfix_tableless.so", "c", "").empty());
    EXPECT_FALSE(exportProblems(dir + "/libsymfix_leaky.so", "c", "").empty());
}

// The platform library's list is read as the linker reads it.
TEST(InstalledSymbols, TheExplicitListIsReadWithItsCxxBlock) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("x.map"),
                           "/* a comment; with a semicolon */\n{\n  global:\n    Plain*;\n    extern \"C++\" {\n"
                           "      plat::*;\n      \"ns::f(int)\";\n    };\n  local: *;\n};\n");
    ExportList list = readExportList(dir.file("x.map"));
    EXPECT_EQ(list.plain, std::vector<std::string>{"Plain*"});
    EXPECT_EQ(list.cxx, (std::vector<std::string>{"plat::*", "ns::f(int)"}));
}

}  // namespace
