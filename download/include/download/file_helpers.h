// The 8-bit path helpers of the list download, under the names its callers use.
#pragma once

#include "base/paths.h"

namespace down {

using base::DirectoryExists;
using base::EndsWithPathSeparator;
using base::EnsurePath;
using base::JudgeDir;
using base::kPathBufMax;
using base::ParentPath;

}  // namespace down
