/*
 * Formats the engine's log lines into a bounded buffer and builds the assertion line on top of it.
 */
#include "NetResLog.h"

#include <cstdarg>
#include <cstdio>

void NetResLogf(INetResLog* log, const char* format, ...) {
  if (!log) return;
  char line[kNetResLogLineMax + 1];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to fit and always ends it with a null. The extra byte in the buffer is
  // for that null.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->LogMsg(line);
}

void NetResLogAssert(INetResLog* log, const char* expression, int line, const char* file) {
  // "★" in code page 936 is A1 EF.
  NetResLogf(log, "\xA1\xEF" "ASSERT(%s) in %d line of %s\xA1\xEF", expression, line, file);
}
