/*
 * Formats a printf-style message, prefixes the local month-day and time of day, then sends the
 * line to the debugger output and to whatever sink SetTraceSink installed.
 */
#include "download/trace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "base/text.h"
#include "base/trace_sink.h"

namespace down {

namespace {
base::TraceSinkSlot g_sink;
}  // namespace

void SetTraceSink(TraceSink sink) { g_sink.Set(sink); }

void DownloadLog(const char* format, ...) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[kTraceTextMax];
  va_list args;
  va_start(args, format);
  // A message longer than kTraceTextMax is cut short rather than overrunning the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[kTraceLineMax];
  std::snprintf(line, sizeof line, "%02d-%02d %02d:%02d:%02d\t\t%s", now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, text);
  // The line is taken as ANSI code page text and widened for the wide debug-output call.
  OutputDebugStringW(base::NarrowToWide(line, CP_ACP).c_str());
  g_sink.Emit(line);
}

}  // namespace down
