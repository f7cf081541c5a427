// The library's trace line: "MM-DD hh:mm:ss\t\t" followed by the caller's text.
#pragma once

#include <cstddef>

#include "base/trace_sink.h"

namespace down {

constexpr size_t kTraceTextMax = 1024;  // caller's formatted text
constexpr size_t kTraceLineMax = 2048;  // whole line, terminator included

// Writes one trace line to the debugger output and to the trace sink.
void DownloadLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every trace line (8-bit, as formatted). Test-only: the shipped
// programs install none. May be called on any thread.
using TraceSink = base::TraceSink;
void SetTraceSink(TraceSink sink);

}  // namespace down
