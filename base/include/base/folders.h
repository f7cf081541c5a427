// Emptying a folder of unpacked files without ever following a link.
//
// A folder that other users may write to (an install folder's Download\tmp)
// can hold a planted link: a directory symbolic link, a junction or a file
// link pointing anywhere on the machine. Walking into one would delete its
// target's contents with the rights of the program that empties the folder
// (play runs elevated). A link to a folder is therefore removed as a link
// (RemoveDirectoryW) and never entered; nor is a link among the folders above
// it, from the folder the caller knows down. Files go by write_folder.h's
// WriteFolder::Remove: a link to a file, or one name of a file with more (a
// hard link), is removed without touching that file, and the read-only
// attribute is cleared only on a file of one name lying in the folder.
#pragma once

#include <windows.h>

#include <string>

namespace base {

// True for the attributes of a link (symbolic link, junction, mount point).
inline bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Deletes everything under folder and keeps folder itself. folder lies at or
// below top, the folder the caller knows (an install folder); the folders
// from below top down to folder's parent must be real folders, not links
// (else false, nothing deleted), and they and each folder being emptied are
// held (write_folder.h's HoldFolder) so none can be swapped for a link
// meanwhile. A folder not below top is checked from its parent on. A folder
// that is itself a link is removed as a link (nothing behind it is touched).
// A missing folder is empty. False when something could not be deleted.
bool EmptyFolder(const std::wstring& top, const std::wstring& folder);

// EmptyFolder, then the folder itself (or the link that stands in its place).
bool RemoveFolderTree(const std::wstring& top, const std::wstring& folder);

}  // namespace base
