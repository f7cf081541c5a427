// Small helpers of the update check: text replacement, file existence.
#pragma once

#include <cstddef>
#include <string>

// Copies source into destination (destinationSize bytes, terminator included)
// with every occurrence of find (left to right, not overlapping) replaced by
// replacement. False, with destination left empty, when the result does not
// fit or an argument is missing.
bool ReplaceAll(const char* source, char* destination, size_t destinationSize, const char* find,
                const char* replacement);

// True when the file exists and no other handle keeps it from being opened
// exclusively: a file another process holds open counts as missing.
bool FileExists(const wchar_t* path);
