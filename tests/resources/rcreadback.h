// Reading a compiled resource image back with windres (-O rc), as a person would, to compare what
// it lists with what our index holds.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources/resources.h"
#include "tests/support/process.h"

namespace rctest {

inline std::string windres() {
    for (const char* name : {"x86_64-w64-mingw32-windres", "windres"}) {
        std::string p = testsupport::findProgram(name);
        if (!p.empty()) return p;
    }
    return "";
}

// windres's type words, as our listing numbers them.
inline std::string typeNumber(const std::string& word) {
    static const std::map<std::string, std::string> numbers{
        {"cursor", "1"},        {"bitmap", "2"}, {"icon", "3"},         {"menu", "4"},
        {"dialog", "5"},        {"stringtable", "6"}, {"accelerators", "9"}, {"rcdata", "10"},
        {"group cursor", "12"}, {"group icon", "14"}};
    auto it = numbers.find(word);
    return it == numbers.end() ? "?" + word : it->second;
}

struct Readback {
    std::vector<std::pair<std::string, std::string>> resources;  // (type number, name)
    std::map<unsigned, std::string> strings;
};

// Undoes windres's C escapes in a quoted string's inside.
inline std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
            out += '"';
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            if (e >= '0' && e <= '7') {
                int v = 0, n = 0;
                while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++n;
                --i;
                out += static_cast<char>(v);
            } else {
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'a' ? '\a' : e;
            }
        } else {
            out += c;
        }
    }
    return out;
}

inline Readback readBack(const std::string& resFile, std::string& error) {
    Readback r;
    auto result = testsupport::run({windres(), "-c", "1252", "-i", resFile, "-O", "rc"});
    if (result.exitCode != 0) {
        error = result.err;
        return r;
    }
    std::istringstream lines(result.out);
    std::string line, type;
    bool inStrings = false;
    while (std::getline(lines, line)) {
        auto t = line.find("/* Type: ");
        if (t != std::string::npos) type = typeNumber(line.substr(t + 9));
        auto n = line.find("Name: ");
        if (n != std::string::npos && line.find("*/") != std::string::npos) {
            std::string name = line.substr(n + 6);
            name = name.substr(0, name.find(".  */"));
            if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
            r.resources.emplace_back(type, name);
        }
        if (line.rfind("STRINGTABLE", 0) == 0) inStrings = true;
        if (inStrings && line == "END") inStrings = false;
        if (inStrings && line.size() > 2 && line[0] == ' ' && line.find(", \"") != std::string::npos) {
            auto comma = line.find(", \"");
            unsigned id = static_cast<unsigned>(std::stoul(line.substr(0, comma)));
            std::string q = line.substr(comma + 3);
            q = q.substr(0, q.rfind('"'));
            r.strings[id] = unescape(q);
        }
    }
    return r;
}

// Checks that windres reads resFile back as the index of lib holds it: the same resources in the
// same order, and string-table texts equal to what LoadString gives.
inline void expectReadBackMatches(plat::HINSTANCE lib, const std::string& resFile, std::size_t strings) {
    std::string error;
    Readback back = readBack(resFile, error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& r : plat::test::listResources(lib)) ours.emplace_back(r.type, r.name);
    EXPECT_EQ(back.resources, ours);
    ASSERT_EQ(back.strings.size(), strings);
    char buf[512];
    for (const auto& [id, text] : back.strings) {
        plat::LoadString(lib, id, buf, sizeof buf);
        EXPECT_EQ(text, buf) << id;
    }
}

}  // namespace rctest

// Skips the test when windres is missing, except under CI, where it fails.
#define REQUIRE_WINDRES()                                                                  \
    do {                                                                                   \
        if (::rctest::windres().empty()) {                                                 \
            if (::testsupport::inCi()) FAIL() << "windres missing";                        \
            GTEST_SKIP() << "windres not installed (tools/setup.sh installs it)";          \
        }                                                                                  \
    } while (0)
