// The core that play's and osprel's update classes share: moving an unpacked
// tree into place and play's package download step.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "base/write_folder.h"

namespace down {

// Places the tree of source into target whole, or changes nothing: a
// placement is a transaction. Each file goes onto its name (folders made as
// needed); what stood there is first put aside beside it ("<name>.del", a
// rename in the same held folder) and kept until every entry of the tree is
// in. When any entry fails, every step is undone in reverse order: the new
// files go back to source, the old ones back to their names, the folders
// made are removed, and false is returned with a trace line naming the
// entry. Only when the whole tree is in are the old files deleted; the
// caller deletes its archive or writes its version only after true.
// A target that cannot be put aside now (open without delete sharing: a
// running program) keeps its place: the new file waits beside it as
// "<name>.waiting" (read-only cleared; trace "KX=<target>") and counts as
// placed, and the entry is recorded below target (base/deferred_work.h) for
// the next run, which places it before anything else; so is an old file
// that cannot be deleted now. Nothing is left to the system's restart. What
// earlier runs left waiting in target is finished as the placement begins.
// Refused (the placement undone): a file onto a folder, a folder onto a
// file, a name that reaches an entry of another name (an 8.3 alias, also
// one an earlier entry of this tree took), a link (reparse point) or a file
// of several names in the source, a link standing where the tree has a
// folder, a target folder swapped meanwhile, a source that cannot be listed.
// Every folder of both trees is held without delete sharing until the
// placement is committed or undone (base::WriteFolder), so none can be
// renamed or swapped for a link meanwhile; each file is moved by its checked
// handle and its landing place checked: one sent elsewhere by a swap the
// holds do not bind goes back to the source.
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
