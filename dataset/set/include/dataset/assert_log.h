// The assertion line the game's own build logs: "★ASSERT(condition) in <line>
// line of <source>★", the source being the file name without folder and
// extension. It only logs; the caller goes on.
#pragma once

#include <string>

#include "lumisk.h"

namespace dataset {

// "C:/x/load_job.cpp" -> "load_job".
inline std::string SourceName(const char* path) {
  std::string name(path ? path : "");
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

inline void LogAssertion(const char* condition, int line, const char* path) {
  const std::string text = std::string("\xE2\x98\x85" "ASSERT(") + condition + ") in %d line of %s\xE2\x98\x85";
  LogMsg(text.c_str(), line, SourceName(path).c_str());
}

}  // namespace dataset

// Logs the condition's text when it does not hold.
#define DATASET_CHECK(condition)                                          \
  do {                                                                    \
    if (!(condition)) dataset::LogAssertion(#condition, __LINE__, __FILE__); \
  } while (0)
