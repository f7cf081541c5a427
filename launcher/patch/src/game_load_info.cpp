/*
 * Builds the game process list as a single record for game 1. Its process name and start URL come
 * from the patcher's config.ini, read relative to the current folder.
 */
#include "launcher/patch/game_load_info.h"

#include <windows.h>

#include "base/text.h"
#include "launcher/launcher_env.h"

namespace launcher {

namespace {

constexpr wchar_t kPatcherConfig[] = L".\\Morrowgate\\config.ini";

// A missing key reads as empty text, converted to the system ANSI code page.
std::string ReadConfigValue(const wchar_t* section, const wchar_t* key) {
  wchar_t value[kConfigValueMax] = {};
  GetPrivateProfileStringW(section, key, L"", value, kConfigValueMax, kPatcherConfig);
  return base::WideToNarrow(value, CP_ACP);
}

}  // namespace

CGameLoadInfo::~CGameLoadInfo() = default;

bool CGameLoadInfo::Load() {
  m_arrRecords.clear();
  std::wstring folder = launcher::ProgramFolder();
  // The program folder is lowercased before it is stored in texts[6].
  if (!folder.empty()) CharLowerBuffW(&folder[0], static_cast<DWORD>(folder.size()));
  const std::string processName = ReadConfigValue(L"check", L"ProcessName");
  GameLoadRecord record;
  record.gameId = 1;
  record.texts[1] = processName;
  record.texts[2] = processName;
  record.texts[6] = base::WideToNarrow(folder, CP_ACP);
  record.texts[15] = ReadConfigValue(L"program", L"StartUrlCh");
  record.integers = {1, 51, 1, 0, 0, 0, 0, 0, 0};
  m_arrRecords.push_back(record);
  return true;
}

}  // namespace launcher
