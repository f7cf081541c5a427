// Whether a name reaches an entry of a folder as that entry's own name.
//
// A file system keeps other names for an entry than the one it was made
// with: its 8.3 short name ("LONGFI~1.DAT" for "longfilename.dat"), and on
// Windows the name with trailing dots or spaces. A name given from outside
// (an item of a package) that happens to be such an alias reaches an entry
// of another name: replacing "it" would replace that entry, and a folder
// entered by it is another folder than the one named. Whoever puts a named
// item in place first asks what the name reaches, and takes it only as the
// entry's own name (case aside, as the file system compares names).
#pragma once

#include <windows.h>

#include <string>

namespace base {

// What a name reaches in a folder, read from the folder's listing (the
// entry's long name as the file system keeps it), without opening the entry.
struct EntryAtName {
  bool exists = false;                          // an entry is reached by the name
  DWORD attributes = INVALID_FILE_ATTRIBUTES;   // its attributes (INVALID when none)
  bool ownName = true;                          // nothing is reached, or the entry's own name is the name
};

// True when a and b are one name to the file system (ordinal, case aside).
bool SameEntryName(const std::wstring& a, const std::wstring& b);

// Looks name (one plain name, no separator) up in folder (a path, with a
// trailing backslash or none). A name that cannot name an entry (a wildcard
// in it) reaches nothing of its own: exists and not ownName when anything
// matches it. An entry that cannot be read is taken as missing, as
// GetFileAttributesW gives it.
EntryAtName LookUpEntry(const std::wstring& folder, const std::wstring& name);

}  // namespace base
