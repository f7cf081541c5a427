// The progress interface the archive client calls during an extraction; the
// unpack job supplies it (CDeCompressProgress reports to a window).
#pragma once

#include <cstdint>

class ISevenZipCallback {
 public:
  virtual ~ISevenZipCallback() = default;
  // The extraction's total bytes; called first.
  virtual void SetTotal(uint64_t total) = 0;
  // Bytes done so far. The result is the receiver's answer; the archive client
  // does not act on it.
  virtual intptr_t SetCompleted(const uint64_t* done) = 0;
};
