#include "version_file.h"

#include <atomic>
#include <cstdio>

#include "base/handles.h"
#include "base/write_folder.h"

namespace launcher {

namespace {

constexpr DWORD kVersionFileReadMax = 64;  // more than any number needs
constexpr wchar_t kTemporarySuffix[] = L".new";

bool WriteBytes(HANDLE file, const char* bytes, DWORD size) {
  DWORD wrote = 0;
  return WriteFile(file, bytes, size, &wrote, nullptr) && wrote == size;
}

std::atomic<VersionBytesWriter> g_writer{&WriteBytes};

}  // namespace

int ReadVersionFile(const std::wstring& path) {
  base::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return 0;
  char text[kVersionFileReadMax + 1] = {};
  DWORD got = 0;
  if (!ReadFile(file.get(), text, kVersionFileReadMax, &got, nullptr)) return 0;
  text[got] = '\0';
  int version = 0;
  return std::sscanf(text, "%d", &version) == 1 ? version : 0;
}

bool WriteVersionFile(const std::wstring& path, int version) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", version);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return false;
  const std::wstring temporary = path + kTemporarySuffix;
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return false;
  const std::wstring folderPath = path.substr(0, cut + 1);
  const std::wstring temporaryName = temporary.substr(cut + 1);
  // The temporary is opened by the rule of every file written into the
  // program folder: a link or a second name of an outside file planted at
  // its name is replaced by a fresh file, never written through.
  base::WriteFolder folder;
  if (!folder.Prepare(folderPath, folderPath)) return false;
  {
    base::OwnedHandle file(folder.Open(temporaryName, base::WriteOpen::kFresh,
                                       base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
    if (!file.valid()) return false;
    const bool written = g_writer.load()(file.get(), text, static_cast<DWORD>(length)) &&
                         FlushFileBuffers(file.get()) && file.Close();
    if (!written) {
      file.Close();
      folder.Remove(temporaryName);
      return false;
    }
  }
  if (!folder.Rename(temporaryName, path.substr(cut + 1), true)) {
    folder.Remove(temporaryName);
    return false;
  }
  return true;
}

void SetVersionBytesWriterForTest(VersionBytesWriter writer) { g_writer = writer ? writer : &WriteBytes; }

}  // namespace launcher
