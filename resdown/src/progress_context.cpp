/*
 * Maps a package name to the request item and queue given at construction. A progress report for
 * the local file "<id>-<name>" finds the entry by name and passes done and total to that item.
 */
#include "progress_context.h"

#include <cstring>

DownloadProgressContext::DownloadProgressContext(CDataQueue* queue, IQ7NetResReqItem* item,
                                                 const std::string& packageName)
    : name_(packageName) {
  current_ = &entries_.emplace(packageName, Entry{item, queue}).first->second;
}

void DownloadProgressContext::ReportDownloadProgress(const char* localName, uint64_t done, uint64_t total) const {
  if (localName == nullptr || localName[0] == '\0') return;
  // Packages are stored as "<id>-<name>": the key is the text behind the first hyphen.
  const char* hyphen = std::strchr(localName, '-');
  // "12-a.pak" looks up "a.pak". A name with no hyphen, or one starting with "-", is looked up
  // whole. The counters are cast to unsigned int.
  const char* key = (hyphen != nullptr && hyphen != localName) ? hyphen + 1 : localName;
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  found->second.item->OnDownloadProgress(found->second.queue, static_cast<unsigned int>(done),
                                         static_cast<unsigned int>(total));
}
