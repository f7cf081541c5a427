// play's two workers and their steps: the check thread (install folder,
// language, start record, update check) and the update thread (end clients,
// download, unpack, place, shortcut, registry, game start).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "startup/play_ui.h"

constexpr wchar_t kLanguagePrompt[] = L"Please choose a language";
constexpr wchar_t kGameClientName[] = L"Brannock.exe";
constexpr wchar_t kPatcherName[] = L"Morrow.exe";
constexpr wchar_t kStartArgument[] = L"quietmoss";
constexpr wchar_t kShortcutName[] = L"quenby";
constexpr DWORD kClientEndPauseMs = 500;  // before each game client is ended

// Thread bodies; the flow (play_flow.h) starts them. 1 / -1 and 0.
int CheckThreadProc(IPlayUi& ui);
int UpdateAndStartThreadProc(IPlayUi& ui);

// Check-thread steps.
// Fills InstallFolder from the registry (true) or the default folder on the
// drive with the most free space (false), records it as 47DownPath and
// creates its last level.
bool FindInstallFolder();
// Free space of a drive root in whole GiB; 0 when the query fails.
int64_t DriveFreeGiB(const wchar_t* root);
// True on a 64-bit Windows (native x64 or Itanium).
bool Is64BitWindows();
// Local time "%Y-%m-%d %H:%M:%S".
std::string FormatLocalTime();
// Index of <InstallFolder>\ini\LanguageSetup.ini [language] language ("en" 0,
// "ar" 1, "ft" 2, "jt" 3, any case; else -1), also stored in LanguageIndex.
int32_t ReadLanguageSetup();
// The language box's Confirm: LanguageIndex := selection (0 English, 1
// Arabic) and its code written into <InstallFolder>\ini\LanguageSetup.ini.
void SaveLanguageChoice(int selection);

// Update-thread steps.
// -1 when a process of that name runs and the user declines to end it; 1
// otherwise (each such process ended after kClientEndPauseMs); 0 when the
// process list cannot be taken.
int EndGameClients(IPlayUi& ui, const std::wstring& processName);
// Empties Download\tmp (links in it removed, never followed), finishes what
// an earlier placement left waiting in the install (base/deferred_work.h),
// unpacks every plan package from Download\<id> into a staging folder of its
// own under it (one report each) and merges the packages that unpacked whole;
// then moves what was merged over the install folder, whole or not at all. A
// package that fails part way, or whose items reach Download, is left out
// whole. What was merged is not moved at all (false) when it would put a
// file where the install has a folder, or a folder where it has a file or a
// link, or when its move fails part way (undone). The move's result (false
// too when a merge failed).
bool UnpackPackages(const std::wstring& installFolder, HWND dialog, int id);
// quenby.lnk on the desktop to <InstallFolder>\play.exe.
void CreateDesktopShortcut();
bool CreateShellLink(const std::wstring& target, const std::wstring& folder, const std::wstring& linkName,
                     WORD hotKey, const std::wstring& description, int showCommand);
// The patcher's start: the application "<installFolder>\Morrow.exe" and the
// command line "\"<application>\" Brannock.exe quietmoss", doubled
// backslashes collapsed (the two that begin a UNC folder kept).
struct GameStartCommand {
  std::wstring application;
  std::wstring commandLine;
};
GameStartCommand MakeGameStartCommand(const std::wstring& installFolder);
// Records the game-start time, sends the start report and starts
// "<InstallFolder>\Morrow.exe" Brannock.exe quietmoss in InstallFolder under a
// primary token duplicated from the own. True when the process started.
bool StartGameClient();
