#pragma once

#include <vector>

namespace engine {

// UTF-8 to UTF-16 for the labels' letter tables, which are 16-bit: a code point above U+FFFF
// keeps only its low 16 bits, and malformed bytes decode as U+FFFF. A new zero-terminated
// array (delete[] it); `count` (optional) receives the number of units. A negative length
// means the text runs to its terminating zero; no byte past it is ever read.
unsigned short* utf8ToUtf16(const char* text, int length = -1, int* count = nullptr);

// UTF-16 (surrogate pairs joined) to a new zero-terminated UTF-8 string (delete[] it), or null
// for an unpaired surrogate. A negative length scans to the terminating zero. `itemsRead` and
// `itemsWritten` (optional) receive the units read and the bytes written. A high surrogate at
// the very end gives null unless the caller asked for the units read.
char* utf16ToUtf8(const unsigned short* text, int length = -1, int* itemsRead = nullptr,
                  int* itemsWritten = nullptr);

// The UTF-8 bytes of a code point (1 to 6) into `out`; with a null `out` only their number.
int unicharToUtf8(unsigned int c, char* out);

// Units before the terminating zero.
int utf16Length(const unsigned short* text);

bool isUnicodeSpace(unsigned short c);
bool isCJKUnicode(unsigned short c);

// Removes the trailing run of white space.
void trimUTF16Vector(std::vector<unsigned short>& text);

// Index of the last unit that is not `c`, or -1.
int findLastNotChar(const std::vector<unsigned short>& text, unsigned short c);

} // namespace engine
