// Emptying and removing folders of unpacked files without ever following a
// link.
//
// A folder that other users may write to (an install folder's Download\tmp)
// can hold a planted link: a directory symbolic link, a junction or a file
// link pointing anywhere on the machine, planted before the emptying or
// swapped in for a subfolder while it runs. Walking into one would delete
// its target's contents with the rights of the program that empties the
// folder (play runs elevated). So every folder here is one the caller holds
// (write_folder.h), and each subfolder is entered from its held parent by
// WriteFolder::EnterChildToRemove, which checks that it is reached by its one
// name and holds it until it is removed by that hold. A link (one listed, or
// one swapped in since the listing) is removed as a link where the system
// lets a link be opened as itself, else left as it is; it is never entered.
// Files go by WriteFolder::Remove: a link to a file, or one name of a file
// with more (a hard link), is removed without touching that file, and the
// read-only attribute is cleared only on a file of one name lying in the
// folder.
#pragma once

#include <windows.h>

#include <string>

#include "base/write_folder.h"

namespace base {

// True for the attributes of a link (symbolic link, junction, mount point).
inline bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Deletes everything in folder, a folder the caller holds, and keeps folder
// itself. False when something could not be deleted (a link that could not
// be removed as a link among them), with GetLastError of the last failure.
bool EmptyFolder(const WriteFolder& folder);

// Removes name, an entry of the held folder parent, with everything in it: a
// real folder is entered from parent, emptied and removed by its hold; a
// link in its place is removed as a link (or left: false, kLinkOnTheWay), a
// file by WriteFolder::Remove's rule. A missing name counts as removed.
bool RemoveFolderTree(const WriteFolder& parent, const std::wstring& name);

// Prepares name in parent for a run that starts from an empty folder: a link
// standing there is removed as a link first, the folder is made when missing
// (WriteFolder::PrepareChild into *folder, held afterwards) and emptied of
// what an earlier run left. True when it is prepared and empty; a folder
// that is prepared but could not be emptied whole shows as
// folder->prepared().
bool PrepareEmptyChild(const WriteFolder& parent, const std::wstring& name, WriteFolder* folder);

}  // namespace base
