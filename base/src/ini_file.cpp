#include "base/ini_file.h"

#include <mutex>

#include "base/handles.h"
#include "base/paths.h"
#include "base/write_folder.h"

namespace base {

namespace {

constexpr DWORD kReadChunkBytes = 16 * 1024;

// Every ini write of this process takes its turn under this lock, from the
// read of the file to the close of the written one: a write reads the file,
// edits its own copy and writes the whole result back, so two writes of one
// file at once would each drop the other's keys. One lock for all files:
// writes are few and short, and a lock per spelling of a path could miss two
// names of one file (a short name, another case). Other processes are not
// bound by it: the system's own writer takes no turns across processes
// either, and a named lock another user could make and keep would stall
// every write.
std::mutex g_writeTurn;

// Reads the whole file (at most kMaxIniFileBytes) into bytes.
bool ReadAll(HANDLE file, std::string* bytes) {
  char chunk[kReadChunkBytes];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    if (bytes->size() + got > kMaxIniFileBytes) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    bytes->append(chunk, got);
  }
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return bytes.empty() ||
         (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
}

// A file of this process's own in the user's temporary folder, removed at
// the end of its owner.
class PrivateCopy {
 public:
  PrivateCopy() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempFileNameW makes the file (empty), under a name no one else had.
    if (n > 0 && n <= MAX_PATH && GetTempFileNameW(folder, L"ini", 0, name) != 0) path_ = name;
  }
  ~PrivateCopy() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  bool made() const { return !path_.empty(); }
  const std::wstring& path() const { return path_; }

  bool Put(const std::string& bytes) const {
    OwnedHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    return file.valid() && WriteAll(file.get(), bytes) && file.Close();
  }
  bool Get(std::string* bytes) const {
    OwnedHandle file(
        CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() && ReadAll(file.get(), bytes);
  }

 private:
  std::wstring path_;
};

}  // namespace

bool WriteIniValues(const std::wstring& top, const std::wstring& path, const wchar_t* section,
                    const std::vector<IniValue>& values, IniFolder folder) {
  const std::wstring full = FullPath(path);
  const size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 == full.size()) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  const std::wstring folderPath = full.substr(0, cut + 1);
  const std::wstring name = full.substr(cut + 1);
  if (folder == IniFolder::kMustExist && GetFileAttributesW(folderPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::lock_guard<std::mutex> turn(g_writeTurn);
  WriteFolder held;
  if (!held.Prepare(top.empty() ? folderPath : top, folderPath)) return false;
  // The bytes there now: read only from a plain file of its own; a link or a
  // shared file at the name counts as no file (it is replaced below).
  std::string bytes;
  bool existed = false;
  {
    OwnedHandle file(held.OpenToRead(name));
    if (file.valid()) {
      if (!ReadAll(file.get(), &bytes)) return false;
      existed = true;
    }
  }
  PrivateCopy copy;
  if (!copy.made() || !copy.Put(bytes)) return false;
  for (const IniValue& value : values) {
    if (!WritePrivateProfileStringW(section, value.key, value.value, copy.path().c_str())) return false;
  }
  std::string edited;
  if (!copy.Get(&edited)) return false;
  if (!existed && edited.empty()) return true;  // only removals asked for: no file made
  // Shared as the system's writer shares it: a program reading the file at
  // this moment (a poll of a mark) neither fails this write nor is failed by it.
  OwnedHandle file(held.Open(name, WriteOpen::kFresh,
                             WriteAccess{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL}));
  return file.valid() && WriteAll(file.get(), edited) && file.Close();
}

}  // namespace base
