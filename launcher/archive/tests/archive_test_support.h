// Shared helpers of the archive client's and the unpack job's tests: the
// fixtures made natively by make_archive_client_fixtures.py, and an engine
// folder the client loads its library from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace ziptest {

// The fixture folder, the update engine's fixture folder and the build's
// launcher folder (Windows form, no trailing backslash).
std::wstring FixtureDir();
std::wstring Fixture(const std::wstring& name);
std::wstring UpdateFixture(const std::wstring& name);
std::wstring LauncherDir();

// One "file" or "folder" line of the manifest.
struct ExpectedEntry {
  std::wstring archive;
  std::wstring path;  // relative, "\" separators
  bool folder = false;
  uint64_t size = 0;
  uint64_t fileTime = 0;
  bool readOnly = false;
};
std::vector<ExpectedEntry> Expected(const std::wstring& archive);
// Archives with an expected tree, in manifest order.
std::vector<std::wstring> ExpectedArchives();
// The bytes 7zz gave for the entry.
std::string ExpectedBytes(const ExpectedEntry& entry);
// The bytes 7zz gave for a bzip2 stream fixture (its one item).
std::string ExpectedStreamBytes(const std::wstring& archive);

// The ANSI form of a path, as the 8-bit entry operations take it.
std::string Ansi(const std::wstring& path);

// Every file under folder, relative with "\" separators, sorted.
std::vector<std::wstring> FilesUnder(const std::wstring& folder);

bool CopyInto(const std::wstring& source, const std::wstring& target);

// Points the launcher's program folder at a folder for the test's life (the
// client loads its engine from there); restores the program's own at the end.
class ProgramFolderScope {
 public:
  explicit ProgramFolderScope(const std::wstring& folder);
  ~ProgramFolderScope();
  ProgramFolderScope(const ProgramFolderScope&) = delete;
  ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
};

uint64_t LastWriteTime(const std::wstring& path);
DWORD Attributes(const std::wstring& path);

}  // namespace ziptest
