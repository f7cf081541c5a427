// The mirror download's setup: the local name, and the mirrors that report
// the file's size.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "down_job.h"
#include "download/http_client.h"
#include "download/trace.h"
#include "ftp_url.h"
#include "naming.h"

namespace down {

namespace {

// The local name: the text behind the last slash of the whole list, cut at the
// "\r\n" that follows it. False when the list has no slash.
bool LocalNameOfList(const char* urls, std::string* name) {
  const char* slash = std::strrchr(urls, '/');
  if (!slash) return false;
  const char* end = std::strstr(slash + 1, "\r\n");
  name->assign(slash + 1, end ? static_cast<size_t>(end - slash - 1) : std::strlen(slash + 1));
  return true;
}

}  // namespace

int CDownN1::Setup(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  std::string folderText;
  if (!CheckJobArguments(urls, folder, id, &folderText) || !PrepareWriteFolder(folderText)) return kDownFailed;
  std::string name;
  // The name comes from outside: it must name one file inside the folder.
  if (!LocalNameOfList(urls, &name) || !IsSafeLocalName(name) || name.size() >= kTextMax ||
      folderText.size() + name.size() >= kTextMax) {
    DownloadLog("input szUrl error\n");
    return kDownFailed;
  }

  auto record = std::make_unique<FileRecord>();
  std::memcpy(record->localName, name.c_str(), name.size() + 1);
  std::memcpy(record->folder, folderText.c_str(), folderText.size() + 1);
  // The reference is the first size above 0: a mirror whose query failed (-1)
  // or that reports an empty file says nothing about the others.
  int64_t reference = 0;
  const char* cursor = urls;
  while (*cursor && !StopRequested()) {
    const char* end = std::strstr(cursor, "\r\n");
    const std::string url(cursor, end ? static_cast<size_t>(end - cursor) : std::strlen(cursor));
    cursor = end ? end + 2 : cursor + url.size();
    if (url.find('/') == std::string::npos) {
      if (!end) {  // the text behind the last "\r\n": noted, not fatal
        DownloadLog("input szUrl error\n");
        break;
      }
      if (policy_.mirrorUrlRefusal == MirrorUrlRefusal::kEndMirrors) {
        DownloadLog("down_s input szUrl error\n");
        break;
      }
      DownloadLog("input szUrl error\n");
      return kDownFailed;
    }
    const int64_t size = GetUrlListSize(url.c_str(), &stop);
    if (size > 0 && (reference == 0 || size == reference)) {
      reference = size;
      record->mirrors.push_back(url);
    } else {
      DownloadLog("size equal fail: %s", UrlForTrace(url).c_str());
    }
  }
  if (StopRequested()) return kDownFailed;
  record->size = reference;
  files.push_back(std::move(record));
  return DownloadWorkerN1(progressWindow, periodMs);
}

}  // namespace down
