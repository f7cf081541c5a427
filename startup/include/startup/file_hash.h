// The file hash the check list carries for every file.
#pragma once

#include <cstdint>

constexpr uint32_t kHashBlockBytes = 65536;

// h starts as the file's size (low 32 bits); every full block of
// kHashBlockBytes from the start, then the rest, is hashed with SuperFastHash
// seeded with h. 0 when the file does not open or cannot be read to its end
// (an empty file also hashes to 0). path: 8-bit text in the ANSI code page.
uint32_t HashFile(const char* path);
