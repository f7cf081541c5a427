// The game process list the launcher takes from the patcher's configuration:
// which process is the game client and where its folder is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

constexpr size_t kGameRecordTexts = 20;
constexpr size_t kGameRecordIntegers = 9;
constexpr size_t kConfigValueMax = 260;  // one config.ini value, terminator included

// One game of the list (a plain value). Texts are 8-bit (ANSI code page).
struct GameLoadRecord {
  int32_t gameId = 0;
  std::array<std::string, kGameRecordTexts> texts;
  std::array<int32_t, kGameRecordIntegers> integers{};

  // Text 2: the game client's process name ([check] ProcessName).
  const std::string& ProcessName() const { return texts[2]; }
  // Text 6: the lower-cased program folder (SocketConfig.ini, version.dat).
  const std::string& ProgramFolder() const { return texts[6]; }
};

class CGameLoadInfo {
 public:
  CGameLoadInfo() = default;
  virtual ~CGameLoadInfo();
  CGameLoadInfo(const CGameLoadInfo&) = delete;
  CGameLoadInfo& operator=(const CGameLoadInfo&) = delete;

  // Fills the list anew with one record: game 1, [check] ProcessName and
  // [program] StartUrlCh of .\Morrowgate\config.ini (relative to the current
  // folder; empty when absent) and the lower-cased program folder. True.
  // Main thread, before any worker thread reads the list.
  bool Load();

  const std::vector<GameLoadRecord>& Records() const { return m_arrRecords; }
  // The first record, or null before Load.
  const GameLoadRecord* First() const { return m_arrRecords.empty() ? nullptr : &m_arrRecords.front(); }

 private:
  std::vector<GameLoadRecord> m_arrRecords;
};

}  // namespace launcher
