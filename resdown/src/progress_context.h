// The download context of one package download: through it a progress report
// of the download's connection threads finds the request item to tell. It only
// refers to the item and its queue; it frees, pops and calls nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "IQ7NetRes.h"

class DownloadProgressContext {
 public:
  struct Entry {
    IQ7NetResReqItem* item;
    CDataQueue* queue;
  };

  DownloadProgressContext(CDataQueue* queue, IQ7NetResReqItem* item, const std::string& packageName);
  DownloadProgressContext(const DownloadProgressContext&) = delete;
  DownloadProgressContext& operator=(const DownloadProgressContext&) = delete;

  // Tells the item whose package the local file name (id, hyphen, name) holds.
  // Precondition: the download job's counters lock is held, so calls never overlap.
  void ReportDownloadProgress(const char* localName, uint64_t done, uint64_t total) const;

  const std::string& name() const { return name_; }

 private:
  std::map<std::string, Entry> entries_;
  const Entry* current_;
  std::string name_;
};
