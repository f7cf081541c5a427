// The check thread: install folder, start record, language, update check.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/ini_file.h"
#include "base/text.h"
#include "startup/game_update.h"
#include "startup/language_tables.h"
#include "startup/play_engine.h"
#include "startup/play_registry.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"

namespace {

// Room for the "YYYY-MM-DD hh:mm:ss" stamp of 19 characters and its terminator.
constexpr size_t kLocalTimeBytes = 64;
const wchar_t kSubFolder64[] = L"program files (x86)\\PEL";
const wchar_t kSubFolder32[] = L"program files\\PEL";

std::wstring LanguageSetupPath() { return InstallFolder + L"\\ini\\LanguageSetup.ini"; }

}  // namespace

int64_t DriveFreeGiB(const wchar_t* root) {
  const PlayTestSettings& settings = CurrentPlayTestSettings();
  // A test hook in the play test settings replaces the disk query when it is set.
  if (settings.driveFreeGiB) return settings.driveFreeGiB(root);
  ULARGE_INTEGER totalFree{};
  // The fourth argument is the volume's total free bytes, not only what this user may use.
  // Shifting by 30 keeps whole GiB: 5.9 GiB gives 5. A drive that cannot be queried, such as a
  // missing e:, gives 0.
  if (!GetDiskFreeSpaceExW(root, nullptr, nullptr, &totalFree)) return 0;
  return static_cast<int64_t>(totalFree.QuadPart >> 30);
}

bool Is64BitWindows() {
  const int forced = CurrentPlayTestSettings().is64BitWindows;
  // A test setting of 0 or more forces the answer; a negative one asks the system.
  // GetNativeSystemInfo reports the machine's own architecture even to a 32-bit process.
  if (forced >= 0) return forced != 0;
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

std::string FormatLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[kLocalTimeBytes];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

bool FindInstallFolder() {
  const int64_t e = DriveFreeGiB(L"e:\\");
  const int64_t d = DriveFreeGiB(L"d:\\");
  const int64_t c = DriveFreeGiB(L"c:\\");
  const wchar_t* sub = Is64BitWindows() ? kSubFolder64 : kSubFolder32;
  bool found = false;
  const std::wstring path = ReadInstallPath();
  // An install path from the registry wins. Otherwise the drive with the most free space is used,
  // and ties go to e:, then d:, then c:. Example: e = 0, d = 120, c = 40 gives d: plus the sub
  // folder.
  if (!path.empty()) {
    InstallFolder = path;
    found = true;
  } else {
    const wchar_t* drive = (e >= d && e >= c) ? L"e:\\" : (d >= c ? L"d:\\" : L"c:\\");
    InstallFolder = std::wstring(drive) + sub;
  }
  // The chosen folder is written back to the registry in both cases. The return value only tells
  // whether the registry had one.
  WriteDownPath(InstallFolder);
  // Only the last folder level is created, so on a drive without the parent folder nothing is made
  // here.
  CreateDirectoryW(InstallFolder.c_str(), nullptr);  // an existing folder or a missing parent is no error
  return found;
}

int32_t ReadLanguageSetup() {
  wchar_t value[kTextBufChars] = {};
  GetPrivateProfileStringW(L"language", L"language", L"", value, kTextBufChars, LanguageSetupPath().c_str());
  static const wchar_t* const kCodes[] = {L"en", L"ar", L"ft", L"jt"};
  LanguageIndex = -1;
  // The match ignores case: "AR" gives 1. A value that matches none of the four codes, or is
  // missing, leaves LanguageIndex at -1.
  for (int32_t i = 0; i < 4; ++i) {
    if (_wcsicmp(value, kCodes[i]) == 0) {
      LanguageIndex = i;
      break;
    }
  }
  return LanguageIndex;
}

void SaveLanguageChoice(int selection) {
  LanguageIndex = selection;
  const std::wstring code = GetLanguageCode();
  // The ini folder is made when missing; never a write through a link at it or at the file's name.
  base::WriteIniValue(InstallFolder, LanguageSetupPath(), L"language", L"language", code.c_str(),
                      base::IniFolder::kMake);
}

int CheckThreadProc(IPlayUi& ui) {
  CGameUpdate update;
  const bool found = FindInstallFolder();
  WritePelInfo(base::NarrowToWide(FormatLocalTime(), CP_ACP), L"", L"", L"");
  // The language file is read only when the install folder came from the registry; otherwise
  // LanguageIndex is used as it stands.
  if (found) ReadLanguageSetup();
  if (!found || LanguageIndex == -1) {
    if (ui.ShowBox(kLanguagePrompt, kLanguageBox) == IDOK) ui.StartWaitAnimation();
  }
  // When LanguageIndex is still -1 here, LoadLanguageTable loads the English table.
  LoadLanguageTable(LanguageIndex);
  // The plan is emptied before each check, so a retry after a failure does not keep keys from the
  // earlier attempt.
  UpdatePlan.clear();
  if (update.CheckForUpdate(InstallFolder.c_str()) == -1) {
    // SendMessageW waits for the window to handle the message; for a failure that handler may
    // start a new check thread.
    SendMessageW(ui.Window(), WM_CHECK_FAILED, 0, 0);
    return -1;
  }
  ui.ShowCheckComplete();
  SendMessageW(ui.Window(), WM_CHECK_DONE, 0, 0);
  return 1;
}
