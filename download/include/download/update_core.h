// The core that play's and osprel's update classes share: moving an unpacked
// tree into place and play's package download step.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "base/write_folder.h"

namespace down {

// Moves every file of source into target (folders created as needed). A file
// whose target is locked is put in place by moving the target aside to
// "<target>.del" (deleted at the next restart). A file whose target can be
// neither replaced nor moved aside is left to the restart: it is moved beside
// its target as "<target>.at-restart" (read-only cleared), where no later run
// empties it, and registered to replace the target at the next restart (trace
// "KX=<target>"); it counts as placed. A file whose registration fails goes
// back to source. A newer file put in place later removes the waiting one
// (renamed out of the way when it cannot be deleted), so that the restart
// never brings older content back. A file is never put in place of a folder:
// that item fails with a trace line and the folder stays as it is.
// Returns false when an item failed: a folder in place of a file, a file that
// could not even be left to the restart, a file placed while an older one
// still waits to replace it, a folder that failed, a source that cannot be
// listed. Every item is tried even after a failure.
// Links are never followed: a link (reparse point) in the source tree, or a
// source file with another name (a hard link), is not moved, and a link
// standing in the target where the tree has a folder is not written through;
// either fails the move with a trace line. The top target folder itself is
// the caller's choice and is used as it is (made with its missing parents).
// Every folder of both trees is held without delete sharing while its
// entries move (base::WriteFolder), so none can be renamed or swapped for a
// link meanwhile; each file is moved by its checked handle and its landing
// place checked: one sent elsewhere by a swap the holds do not bind goes back
// to the source, and nothing more moves into that folder.
// Both ends are folders the caller holds: the programs reach them from the
// install folder's hold (their unpack, merge and staging folders), so no
// path is trusted on the way.
bool MoveDirectoryTree(const base::WriteFolder& source, const base::WriteFolder& target);
// The same for two folders the caller names by path, each opened as given
// (base::WriteFolder::PrepareGiven, links on the path followed: the caller
// chose those paths); for callers outside an install folder's hold.
bool MoveDirectoryTree(const std::wstring& source, const std::wstring& target);
bool MoveDirectoryTree(const std::string& source, const std::string& target);  // ANSI code page

// Bases and plan of play's package step.
struct PackageSources {
  std::wstring cdnBase;       // CdnDownDatUrl
  std::wstring downloadBase;  // DownDatUrl
  std::wstring type;          // decimal; not 0 -> first entry from the CDN base
};

// Downloads every plan entry ("<n>\<package>", in set order) into
// <installFolder>\Download\<id>, each as <n>-<package>. The base-URL setting
// is left holding the base of the last entry; the other base is accepted for
// this list (AddAcceptedBaseUrl). Returns NN_Down_nn's result, or -1 for an
// empty install folder.
int DownloadPackages(const std::wstring& installFolder, const std::set<std::wstring>& plan,
                     const PackageSources& sources, HWND progressWindow, int id);

}  // namespace down
