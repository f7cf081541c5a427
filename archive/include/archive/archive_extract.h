// Unpacks a 7z archive into a folder.
#pragma once

constexpr unsigned kMaxOutputPathBytes = 259;  // longest output path (8-bit)

// Every file item is written under folder ("<folder>\<item name>", "/" turned
// into "\", missing folders created); directory items are skipped, empty
// folders are not created, times and attributes are not restored.
//
// Before anything is written every file item's name is checked: it must be a
// safe relative path (base/names.h), have an 8-bit form in the ANSI code page,
// give an output path of at most kMaxOutputPathBytes that lies under folder.
// One bad name fails the whole archive and nothing is written.
//
// True when every file item was decoded and written; false when the archive
// does not open, a name is refused, or decoding or writing fails (items
// written before a decoding or writing failure stay).
bool ExtractArchive(const wchar_t* archivePath, const wchar_t* folder);
