// Whether an unpacked tree can be moved over a folder whole. MoveDirectoryTree
// tries every item and leaves the ones it refuses by kind (a file over a
// folder, a folder over a file or through a link) behind; a caller that must
// place a tree whole or not at all asks this first, before the first item moves.
#pragma once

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

// For tests: runs as TreeFitsInto begins, with both folders' paths (a
// trailing backslash). Null: none.
using TreeFitSeam = void (*)(void* context, const std::wstring& source, const std::wstring& target);
void SetTreeFitSeamForTest(TreeFitSeam seam, void* context);

}  // namespace down
