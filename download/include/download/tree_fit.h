// Whether an unpacked tree can be moved over a folder whole. MoveDirectoryTree
// places a tree whole or not at all by itself (it undoes what it did at the
// first item it refuses); a caller asks this first to refuse a tree that
// cannot fit before anything moves, and to refuse one whose items reach its
// own work folders.
#pragma once

#include <initializer_list>
#include <string>

#include "base/write_folder.h"

namespace down {

// True when every item of source can take its place under target by its
// kind: no file's target is a folder, no folder's target is a file or a link,
// no item's name reaches an entry of another name there (an 8.3 alias: the
// item would replace or enter that entry), and source holds no link. A
// missing source fits. False, with a trace line naming the first conflict,
// otherwise, and when a folder of source cannot be listed. Only reads: both
// trees stay as they are. Both folders are held by the caller; every folder
// below them that is compared is reached from its held parent and held while
// its entries are compared.
bool TreeFitsInto(const base::WriteFolder& source, const base::WriteFolder& target);

// True when an item at the top of source would land on one of the placer's
// own work folders in target (workFolders: names of folders directly in
// target, such as "Download" or a staging folder), by any name the file
// system leads to it (its own in any case, its 8.3 short name): placed, it
// would write into the placer's downloads or unpack folders, or be moved
// onto the folder it is moved from. Each item's place in target is compared
// with each work folder by file identity, never by name. A work folder
// target does not have is reached by nothing. True (traced) also when
// source cannot be listed. Only reads.
bool ReachesAWorkFolder(const base::WriteFolder& source, const base::WriteFolder& target,
                        std::initializer_list<const wchar_t*> workFolders);

// For tests: runs as TreeFitsInto begins, with both folders' paths (a
// trailing backslash). Null: none.
using TreeFitSeam = void (*)(void* context, const std::wstring& source, const std::wstring& target);
void SetTreeFitSeamForTest(TreeFitSeam seam, void* context);

}  // namespace down
