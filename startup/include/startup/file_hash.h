// The file hash the check list carries for every file.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

constexpr uint32_t kHashBlockBytes = 65536;

// h starts as the file's size (low 32 bits); every full block of
// kHashBlockBytes from the start, then the rest, is hashed with SuperFastHash
// seeded with h. 0 when the file does not open or cannot be read to its end
// (an empty file also hashes to 0). path: 8-bit text in the ANSI code page.
uint32_t HashFile(const char* path);

// How HashFile starts the reader thread of a large file; the default starts a
// std::thread. Like std::thread's constructor, it throws std::system_error
// when no thread can be started: HashFile then reads on its own thread.
// Tests replace it to see that fallback; nullptr restores the default. Not
// for use while a HashFile runs.
using HashReaderStart = std::thread (*)(std::function<void()> reader);
void SetHashReaderStart(HashReaderStart start);
