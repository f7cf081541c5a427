/*
 * Carries out a game start. It updates the start counters through BumpCounters and resolves
 * folders from the launcher configuration and the registry. It then forms the command, hands the
 * counters to a report page on a detached thread, and starts the process. One static settings
 * object supplies the registry location and the report page.
 */
#include "game_start.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/ini_file.h"
#include "base/install_path.h"
#include "base/process_start.h"
#include "download/http_client.h"
#include "game_command.h"
#include "launcher/launcher_env.h"
#include "launcher_services.h"
#include "launcher_test_settings.h"

namespace launcher {

const wchar_t kReportPage[] = L"http://stats.tarvek-platform.invalid/p2p/en_tarvek_platform.php";

namespace {

constexpr size_t kConfigValueChars = 260;  // one value of the launcher configuration
constexpr size_t kReportQueryBytes = 1024; // the formed report address

DWORD WINAPI SendReport(LPVOID parameter) {
  // Takes ownership of the string that ReportStartCounts allocated, so it is freed when the thread
  // ends.
  std::unique_ptr<std::string> query(static_cast<std::string*>(parameter));
  down::SendHttpRequest(query->c_str());  // the answer is dropped
  return 0;
}

}  // namespace

LauncherTestSettings& CurrentLauncherTestSettings() {
  // This function-local static is built on first use and shared by every caller.
  static LauncherTestSettings settings;
  return settings;
}

std::wstring LauncherConfigPath() { return InstanceFolder() + L"data2\\platformskin\\config.ini"; }

std::wstring ReadConfig(const wchar_t* section, const wchar_t* key) {
  // The zero fill leaves an empty result if the read writes nothing. GetPrivateProfileStringW cuts
  // any longer value to 259 characters.
  std::vector<wchar_t> value(kConfigValueChars, L'\0');
  GetPrivateProfileStringW(section, key, L"", value.data(), static_cast<DWORD>(value.size()),
                           LauncherConfigPath().c_str());
  return value.data();
}

std::wstring ReadInstallFolder() {
  const LauncherTestSettings& settings = CurrentLauncherTestSettings();
  return base::ReadInstallPath(settings.registryRoot, settings.registryPrefix);
}

bool PathExists(const std::wstring& path) {
  // Any existing file or folder at the path counts.
  return GetFileAttributesA(WideToAnsi(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RecordGameMode(int mode, const std::wstring& gameSetUpIni) {
  static const struct {
    const wchar_t* countKey;
    const wchar_t* record;
  } kModes[] = {{L"NormalTimes", L"0"}, {L"HighTimes", L"1"}, {L"LowTimes", L"2"}};
  // Modes 1 to 3 select a row, and any other mode leaves the file untouched. For example, mode 2
  // with HighTimes=4 writes HighTimes=5 and GameModeRecord=1.
  if (mode < 1 || mode > 3) return;
  const auto& row = kModes[mode - 1];
  // A missing key reads as 0, so the first start in a mode writes 1.
  const UINT count = GetPrivateProfileIntW(L"GameMode", row.countKey, 0, gameSetUpIni.c_str());
  wchar_t text[16] = {};
  std::swprintf(text, sizeof text / sizeof text[0], L"%d", static_cast<int>(count) + 1);
  base::WriteIniValues(ProgramFolder(), gameSetUpIni, L"GameMode",
                       {base::IniValue{row.countKey, text}, base::IniValue{L"GameModeRecord", row.record}});
}

std::string FormReportQuery(const std::wstring& page, const std::wstring& start, const std::wstring& tarvek,
                            const std::wstring& qnby) {
  char query[kReportQueryBytes] = {};
  // With counts 5, 2 and 0 the query becomes page?startcount=5&tarvekcount=2&qnbycount=0.
  std::snprintf(query, sizeof query, "%s?startcount=%s&tarvekcount=%s&qnbycount=%s", WideToAnsi(page).c_str(),
                WideToAnsi(start).c_str(), WideToAnsi(tarvek).c_str(), WideToAnsi(qnby).c_str());
  return query;
}

void ReportStartCounts() {
  std::wstring start, tarvek, qnby;
  ReadCounters(&start, &tarvek, &qnby);
  // The request may take many seconds of connect tries: a worker sends it so
  // the window keeps answering; nobody waits for it.
  auto* query = new std::string(FormReportQuery(CurrentLauncherTestSettings().reportPage, start, tarvek, qnby));
  // On success the handle is closed at once and the thread runs on unwatched. If creation fails,
  // nobody else owns the query, so it is freed here.
  HANDLE thread = CreateThread(nullptr, 0, SendReport, query, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    delete query;
  }
}

void StartGame(int game, int gameMode, const std::wstring& gameSetUpIni,
               const std::function<void(const std::wstring&)>& showTip) {
  std::wstring start, tarvek, qnby;
  ReadCounters(&start, &tarvek, &qnby);
  GameStartPlaces places;
  places.instanceFolder = InstanceFolder();
  // Game 3 only shows the configured message; it neither counts nor starts anything.
  if (game == 3) {
    if (showTip) showTip(ReadConfig(L"msg", L"mtcrvek"));
    return;
  }
  if (game == 2) {
    BumpCounters(kLeaveCounter, kLeaveCounter, qnby);
    places.qnbyFolder = ReadConfig(L"path", L"qnby");
    // The registry is read only when no folder is configured, since FormGameCommand would prefer
    // the configured one anyway.
    if (places.qnbyFolder.empty()) {
      places.installFolder = ReadInstallFolder();
      places.installHasPlay = !places.installFolder.empty() && PathExists(places.installFolder + L"\\play.exe");
    }
  } else if (game == 1) {
    // The game mode is recorded only for game 1, and before its counters change.
    RecordGameMode(gameMode, gameSetUpIni);
    BumpCounters(kLeaveCounter, tarvek, kLeaveCounter);
    places.tarvekFolder = ReadConfig(L"path", L"tarvek");
  } else {
    return;
  }
  const GameCommand command = FormGameCommand(game, places);
  if (!command.formed) return;  // counted, but neither reported nor started
  ReportStartCounts();
  // The report has already been handed to its thread before the process is started, whatever the
  // start's outcome.
  base::StartProcessUnderOwnToken(command.application, command.commandLine, command.folder);
}

}  // namespace launcher
