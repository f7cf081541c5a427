/*
 * Finds which game packages need updating. ReadAutoCheckIni fills CheckServerSettings from the
 * install folder's ini, with built-in defaults. CGameUpdate::CheckForUpdate then runs three steps
 * in order. ReadCheckList downloads the check list from the configured URL into Download\0,
 * unpacks it when it is a 7z archive, and parses it into CheckList. BuildUpdatePlan hashes each
 * listed local file and puts the plan key of every missing or changed file's package into
 * UpdatePlan. FilterLanguagePackages removes packages of languages other than the chosen one.
 * DownloadPackages later passes UpdatePlan and the download settings to the downloader.
 */
#include "startup/game_update.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "archive/archive_extract.h"
#include "base/handles.h"
#include "base/text.h"
#include "base/write_folder.h"
#include "download/http_client.h"
#include "download/trace.h"
#include "download/update_core.h"
#include "checklist/check_list_parser.h"
#include "startup/file_hash.h"
#include "startup/update_helpers.h"
#include "startup/update_plan.h"

// Fallbacks used by ReadAutoCheckIni when the ini has no value, or an empty one, for the key.
const wchar_t kDefaultCheckDatUrl[] = L"http://check.quenby-pel.com/dds/check/firstcheck";
const wchar_t kDefaultDownDatUrl[] = L"http://down.quenby-pel.com/dds/data/firstdata";
const wchar_t kDefaultDownType[] = L"1";
const wchar_t kDefaultStatUrl[] = L"http://stat.quenby-pel.com";
const wchar_t kDefaultInstallerUrl[] = L"http://www.quenby-pel.com";

namespace {

// GetPrivateProfileStringW buffer sizes in wide characters: the first try, then the size at which
// the value is taken as read, cut or not.
constexpr DWORD kIniFirstReadChars = 1024;
constexpr DWORD kIniLongestReadChars = 65536;  // enough to see that a value is over the limit
// The check list is read in pieces of this many bytes, so a list of any length needs only this one
// buffer.
constexpr DWORD kListReadChunkBytes = 64 * 1024;
// Only this many bytes of a skipped line are logged, so a very long line cannot flood the log.
constexpr int kLoggedLineBytes = 300;  // of a skipped check-list line, in the log

const wchar_t kIniSection[] = L"config";
// Both files live in Download\0 below the install folder; the archive name is also the last part
// of the download URL.
const wchar_t kCheckArchiveName[] = L"checkalllist.7z";
const wchar_t kCheckListName[] = L"checkalllist.dat";

// One value of [config]; empty when missing. A value that fills the buffer may
// have been cut: it is read again with a larger one.
std::wstring ReadIniValue(const std::wstring& file, const wchar_t* key) {
  // GetPrivateProfileStringW returns size - 1 when it had to cut the value. The loop therefore
  // retries with four times the buffer whenever n + 1 == size. Example: a 1023-character value in
  // 1024 chars gives n = 1023, so the read is repeated with 4096. Sizes go 1024, 4096, 16384,
  // 65536, and at 65536 the result is kept as it is.
  for (DWORD size = kIniFirstReadChars;; size *= 4) {
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
    const DWORD n = GetPrivateProfileStringW(kIniSection, key, nullptr, buffer.get(), size, file.c_str());
    if (n + 1 < size || size >= kIniLongestReadChars) return std::wstring(buffer.get(), n);
  }
}

// An empty value and a missing key look the same here, and both get the fallback.
std::wstring WithDefault(std::wstring value, const wchar_t* fallback) {
  return value.empty() ? std::wstring(fallback) : value;
}

std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name) {
  return folder + L"\\" + name;
}

// The line is not zero-terminated, so the %.*s precision alone bounds what is printed.
void LogPathTooLong(std::string_view line) {
  const int shown = static_cast<int>(std::min<size_t>(line.size(), kLoggedLineBytes));
  down::DownloadLog("check list: path too long, line skipped: %.*s", shown, line.data());
}

// Reads the open list file from its current position to its end through the grammar.
bool ParseListFile(HANDLE file, std::vector<CheckListEntry>& list) {
  // The reader calls LogPathTooLong for each line it skips, and onFile for each file line it
  // accepts. Those lines go into list in file order, after whatever list already holds.
  checklist::TextReader reader(LogPathTooLong, base::IsAnsiLeadByte);
  auto onFile = [&list](const checklist::FileLine& line) {
    CheckListEntry entry;
    entry.directory = line.directory;
    entry.name = line.name;
    entry.field1 = line.field1;
    entry.field2 = line.field2;
    entry.hash = line.hash;
    entry.packageNumber = line.packageNumber;
    // The package name is stored wide, converted from the ANSI code page, because PlanKey builds
    // wide keys from it.
    entry.packageName = base::NarrowToWide(line.packageName, CP_ACP);
    list.push_back(std::move(entry));
  };
  std::unique_ptr<char[]> chunk(new char[kListReadChunkBytes]);
  for (;;) {
    DWORD got = 0;
    // ReadFile reports the end of the file as success with got == 0. Finish then hands over any
    // last line left in the reader.
    if (!ReadFile(file, chunk.get(), kListReadChunkBytes, &got, nullptr)) return false;
    if (got == 0) return reader.Finish(onFile);
    if (!reader.Push(std::string_view(chunk.get(), got), onFile)) return false;
  }
}

// Only read sharing is allowed, so no other process can open the file for writing while it is
// parsed or probed.
base::OwnedHandle OpenForReading(const std::wstring& path) {
  return base::OwnedHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

}  // namespace

bool ReadAutoCheckIni() {
  // The test ini is used when it exists; otherwise AutoCheck2.ini is used. FileExists also counts
  // a test ini that another process holds open as missing.
  std::wstring file = JoinFolder(InstallFolder, L"ini\\AutoCheckTest.ini");
  if (!FileExists(file.c_str())) file = JoinFolder(InstallFolder, L"ini\\AutoCheck2.ini");
  ServerSettings& s = CheckServerSettings;
  s.checkDatUrl = WithDefault(ReadIniValue(file, L"CheckDatUrl"), kDefaultCheckDatUrl);
  s.cdnDownDatUrl = WithDefault(ReadIniValue(file, L"CdnDownDatUrl"), kDefaultDownDatUrl);
  s.downDatUrl = WithDefault(ReadIniValue(file, L"DownDatUrl"), kDefaultDownDatUrl);
  // Only the first character of type is kept: "12" gives "1", and an empty value gives the
  // default.
  s.type = WithDefault(ReadIniValue(file, L"type").substr(0, 1), kDefaultDownType);
  s.statUrl = WithDefault(ReadIniValue(file, L"StatUrl"), kDefaultStatUrl);
  s.installerUrl = WithDefault(ReadIniValue(file, L"InstallerUrl"), kDefaultInstallerUrl);
  return true;
}

CGameUpdate::CGameUpdate() = default;
CGameUpdate::~CGameUpdate() = default;

int32_t CGameUpdate::CheckForUpdate(const wchar_t* installFolder) {
  if (!installFolder) return -1;
  ReadAutoCheckIni();
  // The list is emptied first so entries from an earlier call do not mix in, and emptied again on
  // failure so a partly read list is not kept.
  CheckList.clear();
  if (!ReadCheckList(installFolder, CheckList)) {
    CheckList.clear();
    return -1;
  }
  // The result of FilterLanguagePackages does not change the return value; 1 means the plan is
  // built, whether or not the filter could apply.
  if (!BuildUpdatePlan(installFolder)) return -1;
  FilterLanguagePackages();
  return 1;
}

bool CGameUpdate::ReadCheckList(const wchar_t* installFolder, std::vector<CheckListEntry>& list) {
  if (!installFolder || !*installFolder) return false;
  const std::wstring& base = CheckServerSettings.checkDatUrl;
  // The settings URL is refused above kSettingMaxChars before any path or URL is built from it.
  if (base.size() > kSettingMaxChars) return false;

  // The URL is the base, a backslash and the archive name. Every backslash then becomes a slash: a
  // base "srv\dir" gives "srv/dir/checkalllist.7z". The replacement keeps the length, so the
  // kUrlMaxBytes check decides whether it fits the buffer with its terminator.
  const std::string joined = base::WideToNarrow(base, CP_ACP) + "\\" + base::WideToNarrow(kCheckArchiveName, CP_ACP);
  char url[kUrlMaxBytes + 1];
  if (joined.size() > kUrlMaxBytes || !ReplaceAll(joined.c_str(), url, sizeof url, "\\", "/")) return false;

  const std::wstring folder = std::wstring(installFolder) + L"\\Download\\0\\";
  const std::wstring archive = folder + kCheckArchiveName;
  const std::wstring listFile = folder + kCheckListName;
  if (archive.size() > kMaxPathChars || listFile.size() > kMaxPathChars) return false;

  // Download\0 is made below the install folder and held with every folder
  // on the way while the list is fetched, unpacked, read and removed: a link
  // planted in place of either folder (or swapped in meanwhile) never leads
  // a write, an unpack or a deletion outside.
  base::WriteFolder held;
  if (!held.Prepare(std::wstring(installFolder), folder)) return false;
  const std::string top8 = base::WideToNarrow(installFolder, CP_ACP);
  const std::string folder8 = base::WideToNarrow(folder, CP_ACP);
  const std::string archive8 = base::WideToNarrow(archive, CP_ACP);
  bool fetched = false;
  // Up to kCheckListTries downloads are tried, and the loop stops at the first success.
  for (int attempt = 0; attempt < kCheckListTries && !fetched; ++attempt) {
    fetched = down::HttpGetToFile(url, folder8.c_str(), archive8.c_str(), nullptr, top8.c_str());
  }
  if (!fetched) return false;

  base::OwnedHandle file = OpenForReading(archive);
  if (!file.valid()) return false;
  char head[2] = {};
  DWORD got = 0;
  // An empty download is refused. The first two bytes tell an archive from a plain list.
  if (!ReadFile(file.get(), head, sizeof head, &got, nullptr) || got == 0) return false;

  // Starting with "7z" means a 7z archive. Any other content is taken to be the list itself and is
  // parsed from its first byte.
  if (got == 2 && head[0] == '7' && head[1] == 'z') {
    // The archive handle is closed before extraction. An old checkalllist.dat is removed first, so
    // if the archive does not produce one, the open below fails instead of reading a stale list.
    file.Reset();
    held.Remove(std::wstring(kCheckListName));
    // Unpacked into the held Download\0 itself, so every folder the unpack
    // reaches is reached from that hold.
    if (ExtractArchiveWhole(archive.c_str(), held) != ExtractOutcome::kDone) return false;
    file = OpenForReading(listFile);
    if (!file.valid()) return false;
    held.Remove(std::wstring(kCheckArchiveName));
  } else {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
  }

  // The handle is closed before the list is removed, so the removal is not blocked by this
  // process's own open handle.
  const bool parsed = ParseListFile(file.get(), list);
  file.Reset();
  held.Remove(std::wstring(kCheckListName));
  return parsed;
}

bool CGameUpdate::BuildUpdatePlan(const wchar_t* installFolder) {
  if (!installFolder || !*installFolder) return false;
  const std::wstring folder = installFolder;
  for (const CheckListEntry& entry : CheckList) {
    // With no directory, the name is joined to the install folder with a backslash. Otherwise the
    // directory text is pasted between folder and name with no separator added.
    const std::wstring local = entry.directory.empty()
                                   ? JoinFolder(folder, base::NarrowToWide(entry.name, CP_ACP))
                                   : folder + base::NarrowToWide(entry.directory, CP_ACP) + base::NarrowToWide(entry.name, CP_ACP);
    if (local.size() > kMaxPathChars) {
      // One entry too deep for this install folder must not block every update.
      down::DownloadLog("check: local path too long, entry skipped: %ls", local.c_str());
      continue;
    }
    // A file that is missing, held open elsewhere (FileExists reports it missing) or unreadable
    // (HashFile gives 0) counts as changed, unless the listed hash is 0 and the file can be read.
    // UpdatePlan is a set, so many files of one package add only one key.
    if (!FileExists(local.c_str()) || HashFile(base::WideToNarrow(local, CP_ACP).c_str()) != entry.hash) {
      UpdatePlan.insert(PlanKey(entry.packageNumber, entry.packageName));
    }
  }
  return true;
}

bool CGameUpdate::FilterLanguagePackages() {
  const std::wstring code = GetLanguageCode();
  if (code.empty()) return false;
  if (LanguagePackageCodes.erase(code) == 0) return false;
  DropLanguageKeys(&UpdatePlan, LanguagePackageCodes);
  return true;
}

bool CGameUpdate::MoveDirectoryTree(const std::wstring& source, const std::wstring& target) {
  return down::MoveDirectoryTree(source, target);
}

int CGameUpdate::DownloadPackages(const wchar_t* installFolder, HWND progressWindow, int id) {
  down::PackageSources sources;
  sources.cdnBase = CheckServerSettings.cdnDownDatUrl;
  sources.downloadBase = CheckServerSettings.downDatUrl;
  sources.type = CheckServerSettings.type;
  // A null folder is passed on as an empty string.
  return down::DownloadPackages(installFolder ? installFolder : L"", UpdatePlan, sources, progressWindow, id);
}
