// Whole-file fetch into one file, streamed through a bounded buffer.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/handles.h"
#include "base/paths.h"
#include "base/write_folder.h"
#include "download/file_helpers.h"
#include "download/http_client.h"
#include "failure_report.h"
#include "http_exchange.h"

namespace down {

namespace {

constexpr int kStreamChunk = 64 * 1024;  // bytes received and written per round

// Output file that is deleted unless the fetch completed and its close
// succeeded. It is opened by the rule of every file the library writes: a
// link or a shared file at its name is replaced, never written through.
class OutputFile {
 public:
  // The folders from top down to the file's own folder are checked and held.
  OutputFile(const std::string& top, const char* path) {
    const std::string text(path);
    const std::string parent = base::ParentPath(text);
    name_ = parent.empty() ? text : text.substr(parent.size() + 1);
    const std::string folder = parent.empty() ? std::string(".") : parent;
    if (folder_.Prepare(top, folder)) {
      handle_.Reset(folder_.Open(name_, base::WriteOpen::kFresh,
                                 base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
    }
  }
  ~OutputFile() {
    if (!handle_.valid()) return;
    handle_.Reset();
    folder_.Remove(name_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return handle_.valid(); }
  bool Write(const char* data, size_t length) {
    DWORD written = 0;
    return WriteFile(handle_.get(), data, static_cast<DWORD>(length), &written, nullptr) && written == length;
  }
  // Closes the file and keeps it; a failed close (the last data may not have
  // reached the disk) deletes it.
  bool Keep() {
    if (handle_.Close()) return true;
    folder_.Remove(name_);
    return false;
  }

 private:
  base::WriteFolder folder_;
  std::string name_;
  base::OwnedHandle handle_;
};

void Report(HttpProgressFn progress, int64_t received, int64_t size) {
  if (progress && size > 0) progress(static_cast<double>(received) * 100.0 / static_cast<double>(size));
}

}  // namespace

bool HttpGetToFile(const char* url, const char* folder, const char* filePath, HttpProgressFn progress,
                   const char* topFolder) {
  if (!url || !folder || !filePath || JudgeProtocol(url) != kProtoHttp) return false;
  const int64_t size = HttpGetSizePlain(url);
  if (size < 0) return false;
  char host[kHostMax];
  char path[kPathMax];
  int port = 0;
  if (!SplitHttpUrl(url, host, &port, path)) return false;
  RecordFailureTarget(host, port, url);
  // Only the top is made here: the folders below it are made one at a time
  // by the output file's Prepare, which never makes one inside a link.
  const std::string top = topFolder != nullptr && *topFolder ? topFolder : folder;
  if (!*folder || !JudgeDir(EndsWithPathSeparator(top) ? top.c_str() : (top + "\\").c_str())) return false;

  OutputFile file(top, filePath);
  if (!file.ok()) return false;
  HttpConnection c;
  if (!OpenHttpGet(url, ConnectWith::kPlain, nullptr, nullptr, &c)) return false;
  // The body must be the size asked for beforehand, and the file's own bytes:
  // a body in a transfer coding (chunked, ...) is not.
  if (c.head.hasTransferCoding) return false;
  if (c.head.hasContentLength && c.head.contentLength != size) return false;
  // A body without a length shows its length only by its end (the server
  // closes): it may be another version of the file. It is kept only when it
  // ends exactly at the size asked for.
  const bool lengthAtEnd = !c.head.hasContentLength;
  if (lengthAtEnd && static_cast<int64_t>(c.BodyBytes()) > size) return false;

  int64_t received = static_cast<int64_t>(std::min<size_t>(c.BodyBytes(), static_cast<size_t>(size)));
  if (received > 0 && !file.Write(c.Body(), static_cast<size_t>(received))) return false;
  if (received > 0) Report(progress, received, size);

  std::unique_ptr<char[]> chunk(new char[kStreamChunk]);
  const StopFlag never{0};
  BodyPace pace;
  while (received < size) {
    const int want = static_cast<int>(std::min<int64_t>(kStreamChunk, size - received));
    const int n = RecvPaced(c.socket.get(), chunk.get(), want, kRecvSeconds, &never, nullptr, nullptr, nullptr, &pace);
    if (n <= 0) break;
    if (!file.Write(chunk.get(), static_cast<size_t>(n))) return false;
    received += n;
    Report(progress, received, size);
    if (n < want) break;  // closed, failed or timed out mid-chunk
  }
  if (received != size) return false;
  if (lengthAtEnd && !BodyEndsHere(&c, nullptr, nullptr)) return false;
  return file.Keep();
}

}  // namespace down
