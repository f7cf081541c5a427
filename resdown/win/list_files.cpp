#include "list_files.h"

#include <windows.h>

#include <string_view>

#include "base/handles.h"
#include "base/text.h"
#include "base/write_folder.h"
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

// Opens an existing file for reading: a read never makes a file (nor one
// behind a dangling link at the name).
HANDLE OpenForReading(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string InRoot(const std::string& root, const char* name) { return root + "\\" + name; }

// Removes root\name without following a link planted there (a missing file
// is no error).
void RemoveInRoot(const std::string& root, const char* name) {
  base::WriteFolder folder;
  if (folder.Prepare(root, root)) folder.Remove(std::string(name));
}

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
    RemoveInRoot(root, kCheckListArchive);
    return false;
  }
  base::OwnedHandle file(OpenForReading(archivePath, FILE_SHARE_READ));
  if (!file.valid()) {
    host.WriteLog("read checkdownloadlist 7z file fail");
    RemoveInRoot(root, kCheckListArchive);
    return false;
  }
  char magic[2] = {};
  DWORD got = 0;
  if (!ReadFile(file.get(), magic, sizeof magic, &got, nullptr) || got == 0) {
    file.Reset();
    host.WriteLog("read checkdownloadlist 7z buffer fail");
    RemoveInRoot(root, kCheckListArchive);
    return false;
  }
  if (got == 2 && magic[0] == '7' && magic[1] == 'z') {
    file.Reset();
    RemoveInRoot(root, kCheckListText);
    if (ExtractArchiveToFolder(archivePath, root, host, kCheckListText) != 1) {
      host.WriteLog("extract checkdownloadlist7z file fail");
      return false;
    }
    file.Reset(OpenForReading(textPath, FILE_SHARE_READ));
    if (!file.valid()) {
      host.WriteLog("checkdownloadlist file read fail");
      return false;
    }
    RemoveInRoot(root, kCheckListArchive);
  } else {
    // The download is the list itself: read from its beginning; it stays.
    LARGE_INTEGER zero{};
    SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN);
  }
  std::string text;
  const bool read = ReadRest(file.get(), text);
  file.Reset();
  RemoveInRoot(root, kCheckListText);
  if (!read || !ParseFileList(text, OverlongLine::kRefuseList, server, base::IsAnsiLeadByte)) {
    host.WriteLog("checkdownloadlist line too long");
    server.clear();
    return false;
  }
  KeepNewestOfEachName(server);
  return true;
}

bool ReadLocalList(const std::string& root, FileList& local) {
  base::OwnedHandle file(OpenForReading(InRoot(root, kLocalList), 0));
  if (!file.valid()) {
    // A missing list is an empty one; it is written after the first package placed.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  std::string text;
  if (!ReadRest(file.get(), text)) return false;
  ParseFileList(text, OverlongLine::kSkipLine, local, base::IsAnsiLeadByte);
  return true;
}

bool WriteLocalList(const std::string& root, const FileList& local, std::unordered_set<std::string>* alreadyDeleted) {
  std::string text;
  for (const FileListRecord& record : local) {
    const std::string line = FormatLocalListLine(record);
    // A line the reader would skip is not written either.
    if (line.size() - 2 <= checklist::kMaxLineBytes) text += line;
  }
  // The temporary is opened by the rule of every file written under the
  // root: a link or a second name of an outside file planted at its name is
  // replaced by a fresh file, never written through.
  base::WriteFolder rootFolder;
  if (!rootFolder.Prepare(root, root)) return false;
  {
    base::OwnedHandle file(rootFolder.Open(std::string(kLocalListTemporary), base::WriteOpen::kFresh,
                                           base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
    if (!file.valid()) return false;
    const size_t firstHalf = text.size() / 2;
    if (!WriteAll(file.get(), text.data(), firstHalf) || (g_writeHook != nullptr && !g_writeHook(g_writeHookContext)) ||
        !WriteAll(file.get(), text.data() + firstHalf, text.size() - firstHalf)) {
      file.Reset();
      rootFolder.Remove(std::string(kLocalListTemporary));
      return false;
    }
    if (!FlushFileBuffers(file.get()) || !file.Close()) {
      rootFolder.Remove(std::string(kLocalListTemporary));
      return false;
    }
  }
  if (!rootFolder.Rename(std::string(kLocalListTemporary), std::string(kLocalList), true)) {
    rootFolder.Remove(std::string(kLocalListTemporary));
    return false;
  }
  // The archives go below the root, Download\0 checked and held: never a
  // file behind a link in place of a folder.
  base::WriteFolder archives;
  for (const FileListRecord& record : local) {
    const std::string name = PackageFileName(record);
    if (alreadyDeleted != nullptr && !alreadyDeleted->insert(name).second) continue;
    if (!archives.prepared() && !archives.Prepare(root, root + "\\Download\\0")) break;
    archives.Remove(name);  // a missing archive is no error
  }
  return true;
}

void SetLocalListWriteHook(LocalListWriteHook hook, void* context) {
  g_writeHook = hook;
  g_writeHookContext = context;
}

}  // namespace resdown
