// Case mapping of the system's character set, code page 1252, by table: the letters of ASCII and
// the accented letters of the Latin-1 range map to each other (0xC0-0xDE <-> 0xE0-0xFE, without the
// multiplication and division signs), as do the four letter pairs of 0x80-0x9F (S and Z with caron,
// OE, Y with diaeresis); every other byte maps to itself. The locale is never consulted.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

unsigned char AnsiLowerChar(unsigned char c);
unsigned char AnsiUpperChar(unsigned char c);
// Maps the NUL-terminated text in place and answers it.
char* AnsiLower(char* text);
char* AnsiUpper(char* text);
// Map length bytes in place (NULs included) and answer length.
std::size_t AnsiLowerBuff(char* text, std::size_t length);
std::size_t AnsiUpperBuff(char* text, std::size_t length);
std::string ansiLower(std::string text);
bool IsCharUpper(unsigned char c);
bool IsCharLower(unsigned char c);
// Letters: those with a case pair, and the sharp s and the two ordinal indicators of code page
// 1252; IsCharAlphaNumeric adds the digits 0-9.
bool IsCharAlpha(unsigned char c);
bool IsCharAlphaNumeric(unsigned char c);
// Compares two NUL-terminated texts ignoring case by the tables: <0, 0 or >0, by lower-case bytes.
int lstrcmpi(const char* a, const char* b);
// Compares two NUL-terminated texts as a sorted list orders them: ignoring case by the tables
// first (other bytes by value); texts equal but for case order by the first byte where they
// differ, the lower-case letter first. <0, 0 or >0.
int lstrcmp(const char* a, const char* b);

}  // namespace plat
