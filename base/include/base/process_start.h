// Starting another program under a primary token duplicated from this
// process's own token, without waiting for it.
#pragma once

#include <string>

namespace base {

// application: the program file (also the first, quoted, part of
// commandLine, so a folder with blanks can never start another program);
// folder: its working folder. False when the token or the process could not
// be made.
bool StartProcessUnderOwnToken(const std::wstring& application, std::wstring commandLine, const std::wstring& folder);

}  // namespace base
