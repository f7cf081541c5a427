// Starting the selected game: counters, game mode record, the start-count
// report and the process (Tarvek through its patcher, Quenby through play).
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace launcher {

// game 3 only shows [msg] mtcrvek through showTip. gameMode 1-3 is recorded
// in gameSetUpIni for Tarvek.
void StartGame(int game, int gameMode, const std::wstring& gameSetUpIni,
               const std::function<void(const std::wstring&)>& showTip);
// [GameMode] of gameSetUpIni: mode 1 counts NormalTimes and records "0", 2
// HighTimes "1", 3 LowTimes "2"; others write nothing.
void RecordGameMode(int mode, const std::wstring& gameSetUpIni);
// Forms the report's query from the counters as written now and sends it
// from a short-lived thread of its own; returns at once.
void ReportStartCounts();
std::string FormReportQuery(const std::wstring& page, const std::wstring& start, const std::wstring& tarvek,
                            const std::wstring& qnby);
std::wstring ReadInstallFolder();
bool PathExists(const std::wstring& path);
// "data2\platformskin\config.ini" under the instance folder.
std::wstring LauncherConfigPath();
std::wstring ReadConfig(const wchar_t* section, const wchar_t* key);

}  // namespace launcher
