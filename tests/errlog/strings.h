// The strings the error object reads, as an in-memory resource library for the tests.
#pragma once

#include <map>
#include <string>

#include "errlog/resdll.h"
#include "platform/resources/resources.h"
#include "tests/platform/resources/resimage.h"

namespace errtest {

// Supplies the error object's texts without a resource file. The id-to-text table is packed by
// stringImage into an image with string blocks, and StringLibrary registers that image as a module
// and makes it the one strings are read from. A test needs only to keep a StringLibrary alive
// while the error object is in use. The table is built once and returned by reference, so tests
// can also take expected texts from it.
inline const std::map<unsigned, std::string>& logStrings() {
    static const std::map<unsigned, std::string> s{
        {1602, "Low Memory Condition  -  Free up memory & Retry Operation."},
        {1603, "Read/Write Error:  Could not create Ombrel error log file  - Solution:  Ensure that you have Read/Write "
               "access to the OMBRERR.LOG file in the \\WINDOWS directory & Restart Ombrel."},
        {1604, "Ombrel Error Log File: Version 2.6"},
        {1605, "Last Record Written:"},
        {1606, " REC INST   DATE     TIME    FILE NAME   LINE  ERR  SUB MESSAGE"},
        {1607, "Warning:  Cannot open Ombrel Error Log File;  errors will not be logged"},
        {1608, "Internal Error: Error Code =%5u - Solution: Contact Technical Support."},
        {4402, "Low Memory Error: loading the Resource-only DLL failed - Solution: Restart Windows."},
        {8401, "Low Memory Error: loading a string from the Resource-only DLL failed - Solution: Restart Windows."},
        {10107, "Cannot open document because:\n\r%s"},
    };
    return s;
}

// A resource image holding strings (all below 0x10000).
inline restest::Bytes stringImage(const std::map<unsigned, std::string>& strings) {
    std::map<unsigned, std::vector<std::pair<unsigned, std::u16string>>> blocks;
    for (const auto& [id, text] : strings) {
        std::u16string u;
        // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
        // character.
        for (unsigned char c : text) u.push_back(c);
        // String resources are stored in blocks of 16, numbered from 1. Id 1602 goes to block 101,
        // slot 2, because 1602 / 16 is 100 with remainder 2.
        blocks[(id >> 4) + 1].push_back({id & 15, u});
    }
    restest::Bytes image = restest::emptyImage();
    for (const auto& [block, list] : blocks)
        restest::addEntry(image, restest::Id{plat::RT_STRING, ""}, restest::Id{static_cast<std::uint16_t>(block), ""},
                          restest::stringBlock(list));
    return image;
}

// Makes the strings the kept resource library for the life of the object.
class StringLibrary {
public:
    explicit StringLibrary(const std::map<unsigned, std::string>& strings = logStrings()) {
        module_ = plat::test::registerResourceModule(stringImage(strings));
        zbrutil::test::setResourceModule(module_);
    }
    ~StringLibrary() {
        // Drops the kept handle before the module goes, so it never names an unregistered one.
        zbrutil::test::setResourceModule(0);
        plat::test::unregisterResourceModule(module_);
    }
    // A copy would unregister the same module a second time.
    StringLibrary(const StringLibrary&) = delete;
    StringLibrary& operator=(const StringLibrary&) = delete;

private:
    plat::HINSTANCE module_ = 0;
};

}  // namespace errtest
