// Where the category, the core and the control write their error lines. In
// fennick.dll it is the engine's log (lumisk's LogMsg); tests record the lines.
#pragma once

#include <cstddef>

// Longest formatted line; longer lines are cut to it.
constexpr size_t kNetResLogLineMax = 2047;

class INetResLog {
 public:
  // One formatted line, at most kNetResLogLineMax characters. Game thread and
  // (for the category's look-ups) the engine's data threads.
  virtual void LogMsg(const char* line) = 0;

 protected:
  ~INetResLog() = default;
};

// Formats a line into a bounded buffer and hands it to log (nothing when log is null).
void NetResLogf(INetResLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The failed-assertion line of the engine's convention:
// "★ASSERT(<expression>) in <line> line of <file>★", the marks in code page 936.
void NetResLogAssert(INetResLog* log, const char* expression, int line, const char* file);
