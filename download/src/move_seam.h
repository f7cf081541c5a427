// A seam of the directory move for tests: what another program might do
// between two moves of files into the target tree (swap a folder for a link).
#pragma once

#include <string>

namespace down {

// Runs before each file of the directory move is moved, with the target
// folder (a trailing backslash) and the file's name. Null: none.
using MoveSeam = void (*)(void* context, const std::wstring& folder, const std::wstring& name);
void SetMoveSeamForTest(MoveSeam seam, void* context);

}  // namespace down
