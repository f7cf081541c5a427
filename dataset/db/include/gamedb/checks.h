// The data set's assertion and soft-check texts. Neither stops the operation:
// the text is logged through LogMsg with the source line and the source
// file's name (no folder, no extension). The star is the code-page 936 pair
// 0xA1 0xEF, the bytes the game's log expects, not UTF-8.
#pragma once

#include "gamedb/db_log.h"

#define GAMEDB_STAR "\xA1\xEF"

// "★ASSERT(expr) in <line> line of <file>★"
#define GAMEDB_ASSERT_TEXT(file, text)                                                                   \
  ::gamedb::LogF(::gamedb::LogKind::kError, GAMEDB_STAR "ASSERT(%s) in %d line of %s" GAMEDB_STAR, text, \
                 __LINE__, file)

// "★IF_NOT(expr)★ in <file>, <line>"
#define GAMEDB_IF_NOT_TEXT(file, text) \
  ::gamedb::LogF(::gamedb::LogKind::kError, GAMEDB_STAR "IF_NOT(%s)" GAMEDB_STAR " in %s, %d", text, file, __LINE__)
