/*
 * Turns the build's fixture and launcher folders into Windows paths, parses the fixture manifest
 * into expected entries, and gives the file helpers the tests compare results with. Expected and
 * ExpectedArchives each reread manifest.txt from disk on every call. ExpectedBytes and
 * ExpectedStreamBytes read reference bytes from the fixture folder's expected and expected_stream
 * subfolders. ProgramFolderScope sets the launcher's program folder for its lifetime and sets it
 * to an empty string when destroyed.
 */
#include "archive_test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "base/text.h"
#include "launcher/launcher_env.h"
#include "peers.h"

namespace ziptest {

std::wstring FixtureDir() { return base::NarrowToWide(testpeers::UnixToWinePath(ARCHIVE_FIXTURE_DIR), CP_UTF8); }
std::wstring Fixture(const std::wstring& name) { return FixtureDir() + L"\\" + name; }
std::wstring UpdateFixture(const std::wstring& name) {
  return base::NarrowToWide(testpeers::UnixToWinePath(UPDATE_FIXTURE_DIR), CP_UTF8) + L"\\" + name;
}
std::wstring LauncherDir() { return base::NarrowToWide(testpeers::UnixToWinePath(LAUNCHER_BUILD_DIR), CP_UTF8); }

namespace {

// Each line is split on whitespace into kind, archive and path; a kind other than "folder" or
// "file" drops the line.
std::vector<ExpectedEntry> AllExpected() {
  std::vector<ExpectedEntry> entries;
  std::istringstream text(testfs::ReadWholeFile(Fixture(L"manifest.txt")));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string kind, archive, path;
    words >> kind >> archive >> path;
    ExpectedEntry entry;
    entry.archive = base::NarrowToWide(archive, CP_UTF8);
    entry.path = base::NarrowToWide(path, CP_UTF8);
    if (kind == "folder") {
      entry.folder = true;
    } else if (kind == "file") {
      int readOnly = 0;
      // A "file" line carries three more numbers: "file copy.7z x.bin 650 T 1" gives size 650,
      // fileTime T and read-only, since any nonzero third number sets it.
      words >> entry.size >> entry.fileTime >> readOnly;
      entry.readOnly = readOnly != 0;
    } else {
      continue;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

std::vector<ExpectedEntry> Expected(const std::wstring& archive) {
  std::vector<ExpectedEntry> entries;
  for (const ExpectedEntry& entry : AllExpected()) {
    if (entry.archive == archive) entries.push_back(entry);
  }
  return entries;
}

// Keeps the first-seen order and drops repeats by a linear search, so an archive with many entries
// appears once.
std::vector<std::wstring> ExpectedArchives() {
  std::vector<std::wstring> archives;
  for (const ExpectedEntry& entry : AllExpected()) {
    if (std::find(archives.begin(), archives.end(), entry.archive) == archives.end()) {
      archives.push_back(entry.archive);
    }
  }
  return archives;
}

std::string ExpectedBytes(const ExpectedEntry& entry) {
  return testfs::ReadWholeFile(FixtureDir() + L"\\expected\\" + entry.archive + L"\\" + entry.path);
}

std::string ExpectedStreamBytes(const std::wstring& archive) {
  return testfs::ReadWholeFile(FixtureDir() + L"\\expected_stream\\" + archive);
}

std::string Ansi(const std::wstring& path) { return base::WideToNarrow(path, CP_ACP); }

std::vector<std::wstring> FilesUnder(const std::wstring& folder) {
  std::vector<std::wstring> files;
  // Held in std::function so the lambda can call itself; it walks depth first and lists only
  // files, so an empty folder adds nothing.
  std::function<void(const std::wstring&)> walk = [&](const std::wstring& relative) {
    const std::wstring base = relative.empty() ? folder : folder + L"\\" + relative;
    for (const std::wstring& name : testfs::Entries(base)) {
      const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
      if (testfs::IsDirectory(folder + L"\\" + child)) {
        walk(child);
      } else {
        files.push_back(child);
      }
    }
  };
  walk(L"");
  // Sorted so the result compares equal to the tests' sorted expected lists whatever order the
  // folders are enumerated in.
  std::sort(files.begin(), files.end());
  return files;
}

bool CopyInto(const std::wstring& source, const std::wstring& target) {
  // FALSE lets the copy overwrite an existing target.
  return CopyFileW(source.c_str(), target.c_str(), FALSE) != 0;
}

ProgramFolderScope::ProgramFolderScope(const std::wstring& folder) { launcher::SetProgramFolderForTest(folder); }
ProgramFolderScope::~ProgramFolderScope() { launcher::SetProgramFolderForTest(L""); }

uint64_t LastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // Joins the FILETIME's two 32-bit halves into one value, compared directly with the manifest's
  // fileTime; 0 when the attributes cannot be read.
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace ziptest
