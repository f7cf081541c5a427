/*
 * Formats a printf-style message into a kLogLineMax buffer and passes that line to DbLog.
 */
#include "gamedb/db_log.h"

#include <cstdarg>
#include <cstdio>

namespace gamedb {

void LogF(LogKind kind, const char* format, ...) {
  char line[kLogLineMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  DbLog(kind, line);
}

}  // namespace gamedb
