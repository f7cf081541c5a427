// Another program of this machine swapping a folder a program works in for
// a link to a folder outside, as it would to lead the program's writes
// there: the folder is renamed aside (MoveFileExW, which a hold without
// delete sharing refuses), then a link is planted at its name.
#pragma once

#include <windows.h>

#include <string>

#include "host_links.h"

namespace testlinks {

struct FolderSwap {
  std::wstring parent;  // the folder the swapped one lies in
  std::wstring name;    // the swapped folder's name
  std::wstring target;  // the outside folder the link leads to (full path)
  bool tried = false;   // Swap ran
  bool renamed = false;  // the rename went through: the folder was not held

  // Swaps once; later calls do nothing.
  void Swap() {
    if (tried) return;
    tried = true;
    const std::wstring path = parent + L"\\" + name;
    renamed = MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) != 0;
    if (renamed) MakeFolderLink(parent, name, RelativeTarget(parent, target));
  }
};

}  // namespace testlinks
