#include "download/trace.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "download/text_helpers.h"

namespace down {

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}  // namespace

void SetTraceSink(TraceSink sink) { g_sink.store(sink); }

void DownloadLog(const char* format, ...) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[kTraceTextMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[kTraceLineMax];
  std::snprintf(line, sizeof line, "%02d-%02d %02d:%02d:%02d\t\t%s", now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, text);
  OutputDebugStringW(NarrowToWide(line).c_str());
  if (TraceSink sink = g_sink.load()) sink(line);
}

}  // namespace down
