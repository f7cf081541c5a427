// The data-base layer's one log function. The library only declares DbLog;
// each program that links it defines it: fennick.dll forwards to lumisk's
// LogMsg and DebugMsg, tests capture the lines, fuzz targets and benchmarks
// drop them. Platform-free.
#pragma once

namespace gamedb {

enum class LogKind {
  kError,  // lumisk's LogMsg
  kDebug,  // lumisk's DebugMsg (debugger log)
};

// One finished line (no format characters are interpreted any more).
void DbLog(LogKind kind, const char* text);

// Formats into a bounded line (kLogLineMax bytes, cut when longer) and hands
// it to DbLog. The format is always one of the library's own texts.
constexpr unsigned kLogLineMax = 4096;
void LogF(LogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace gamedb
