// A caller's IInStream as the source the 7z reader reads through. The stream
// is used as handed over (no QueryInterface).
#pragma once

#include "archive/sevenzip_archive.h"
#include "archive_engine/archive_interfaces.h"

class InStreamSource final : public IArchiveSource {
 public:
  // stream must outlive the source (the handler holds a reference).
  explicit InStreamSource(IInStream* stream) : stream_(stream) {}

  bool Read(void* buffer, size_t* size) override;
  bool Seek(int64_t* position, int origin) override;

 private:
  IInStream* stream_;
};
