#include "list_files.h"

#include <windows.h>

#include <string_view>

#include "base/handles.h"
#include "base/text.h"
#include "extract_place.h"
#include "checklist/check_list_parser.h"

namespace resdown {

namespace {

constexpr char kCheckListArchive[] = "checkdownloadlist.7z";
constexpr char kCheckListText[] = "checkdownloadlist.dat";
constexpr char kLocalList[] = "checklocallist.dat";
constexpr char kLocalListTemporary[] = "checklocallist.dat.new";
constexpr DWORD kReadChunkBytes = 64 * 1024;

// Reads the rest of file into text; false on a read error or a file over
// kMaxListFileBytes.
bool ReadRest(HANDLE file, std::string& text) {
  char chunk[kReadChunkBytes];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    if (text.size() + got > kMaxListFileBytes) return false;
    text.append(chunk, got);
  }
}

HANDLE OpenForReading(const std::string& path, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string InRoot(const std::string& root, const char* name) { return root + "\\" + name; }

LocalListWriteHook g_writeHook = nullptr;
void* g_writeHookContext = nullptr;

bool WriteAll(HANDLE file, const char* data, size_t size) {
  DWORD written = 0;
  return size == 0 || (WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size);
}

}  // namespace

bool PrepareCheckList(const std::string& root, const char* checkDatUrl, FileList& server, IResDownHost& host,
                      ListDownloader download) {
  if (!server.empty()) return true;
  std::string address = std::string(checkDatUrl != nullptr ? checkDatUrl : "") + "\\" + kCheckListArchive;
  for (char& c : address) {
    if (c == '\\') c = '/';
  }
  const std::string archivePath = InRoot(root, kCheckListArchive);
  const std::string textPath = InRoot(root, kCheckListText);
  if (download(address.c_str(), root.c_str()) <= 0) {
    host.WriteLog("download hash file fail");
    DeleteFileA(archivePath.c_str());
    return false;
  }
  base::OwnedHandle file(OpenForReading(archivePath, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file.valid()) {
    host.WriteLog("read checkdownloadlist 7z file fail");
    DeleteFileA(archivePath.c_str());
    return false;
  }
  char magic[2] = {};
  DWORD got = 0;
  if (!ReadFile(file.get(), magic, sizeof magic, &got, nullptr) || got == 0) {
    file.Reset();
    host.WriteLog("read checkdownloadlist 7z buffer fail");
    DeleteFileA(archivePath.c_str());
    return false;
  }
  if (got == 2 && magic[0] == '7' && magic[1] == 'z') {
    file.Reset();
    DeleteFileA(textPath.c_str());
    if (ExtractArchiveToFolder(archivePath, root, host, kCheckListText) != 1) {
      host.WriteLog("extract checkdownloadlist7z file fail");
      return false;
    }
    file.Reset(OpenForReading(textPath, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file.valid()) {
      host.WriteLog("checkdownloadlist file read fail");
      return false;
    }
    DeleteFileA(archivePath.c_str());
  } else {
    // The download is the list itself: read from its beginning; it stays.
    LARGE_INTEGER zero{};
    SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN);
  }
  std::string text;
  const bool read = ReadRest(file.get(), text);
  file.Reset();
  DeleteFileA(textPath.c_str());
  if (!read || !ParseFileList(text, OverlongLine::kRefuseList, server, base::IsAnsiLeadByte)) {
    host.WriteLog("checkdownloadlist line too long");
    server.clear();
    return false;
  }
  KeepNewestOfEachName(server);
  return true;
}

bool ReadLocalList(const std::string& root, FileList& local) {
  base::OwnedHandle file(OpenForReading(InRoot(root, kLocalList), 0, OPEN_ALWAYS));
  if (!file.valid()) return false;
  std::string text;
  if (!ReadRest(file.get(), text)) return false;
  ParseFileList(text, OverlongLine::kSkipLine, local, base::IsAnsiLeadByte);
  return true;
}

bool WriteLocalList(const std::string& root, const FileList& local, std::unordered_set<std::string>* alreadyDeleted) {
  const std::string listPath = InRoot(root, kLocalList);
  const std::string temporaryPath = InRoot(root, kLocalListTemporary);
  std::string text;
  for (const FileListRecord& record : local) {
    const std::string line = FormatLocalListLine(record);
    // A line the reader would skip is not written either.
    if (line.size() - 2 <= checklist::kMaxLineBytes) text += line;
  }
  {
    base::OwnedHandle file(
        CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    const size_t firstHalf = text.size() / 2;
    if (!WriteAll(file.get(), text.data(), firstHalf) || (g_writeHook != nullptr && !g_writeHook(g_writeHookContext)) ||
        !WriteAll(file.get(), text.data() + firstHalf, text.size() - firstHalf)) {
      file.Reset();
      DeleteFileA(temporaryPath.c_str());
      return false;
    }
    if (!FlushFileBuffers(file.get()) || !file.Close()) {
      DeleteFileA(temporaryPath.c_str());
      return false;
    }
  }
  if (!MoveFileExA(temporaryPath.c_str(), listPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temporaryPath.c_str());
    return false;
  }
  for (const FileListRecord& record : local) {
    const std::string name = PackageFileName(record);
    if (alreadyDeleted != nullptr && !alreadyDeleted->insert(name).second) continue;
    DeleteFileA((root + "\\Download\\0\\" + name).c_str());  // a missing archive is no error
  }
  return true;
}

void SetLocalListWriteHook(LocalListWriteHook hook, void* context) {
  g_writeHook = hook;
  g_writeHookContext = context;
}

}  // namespace resdown
