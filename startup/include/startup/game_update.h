// play's update class: the update check (server settings, check list, plan,
// language filter) on top of the download library's core (directory move,
// package download). Results go to the process-wide state of play_state.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "startup/play_state.h"

// Limits of the check (longer texts are refused, never cut).
constexpr size_t kSettingMaxChars = 1023;  // one server setting
constexpr size_t kUrlMaxBytes = 1023;      // the check-list URL
constexpr int kCheckListTries = 3;

// Built-in settings for a missing or empty ini value.
extern const wchar_t kDefaultCheckDatUrl[];
extern const wchar_t kDefaultDownDatUrl[];  // also CdnDownDatUrl's default
extern const wchar_t kDefaultDownType[];
extern const wchar_t kDefaultStatUrl[];
extern const wchar_t kDefaultInstallerUrl[];

// Reads [config] CheckDatUrl, CdnDownDatUrl, DownDatUrl, type, StatUrl and
// InstallerUrl from
// <InstallFolder>\ini\AutoCheckTest.ini when that file exists, else from
// <InstallFolder>\ini\AutoCheck2.ini, into CheckServerSettings. A value over
// kSettingMaxChars is kept whole so that the check refuses it. Always true.
bool ReadAutoCheckIni();

class CGameUpdate {
 public:
  CGameUpdate();
  virtual ~CGameUpdate();
  CGameUpdate(const CGameUpdate&) = delete;
  CGameUpdate& operator=(const CGameUpdate&) = delete;

  // The whole check: settings, check list, plan, language filter.
  // 1 when the list was read and the plan built, -1 otherwise.
  int32_t CheckForUpdate(const wchar_t* installFolder);

  // Downloads <CheckDatUrl>/checkalllist.7z (three tries) into
  // <installFolder>\Download\0\, unpacks it when it begins with "7z" (else it
  // is the list itself) and appends the accepted file lines to list. False
  // when the download, the unpacking or the reading fails, or the list holds
  // a line over the grammar's limits (a file line too long for a path is only
  // skipped, with a log line).
  bool ReadCheckList(const wchar_t* installFolder, std::vector<CheckListEntry>& list);

  // Adds the key of every CheckList record whose local file is missing, held
  // open or differs in hash; a record whose local path is over kMaxPathChars
  // is skipped with a log line. False for an empty install folder.
  bool BuildUpdatePlan(const wchar_t* installFolder);

  // Drops the other language's packages from UpdatePlan; false when the
  // current language has no packages of its own (nothing filtered).
  bool FilterLanguagePackages();

  // The download library's core, with play's plan and settings.
  bool MoveDirectoryTree(const std::wstring& source, const std::wstring& target);
  int DownloadPackages(const wchar_t* installFolder, HWND progressWindow, int id);
};
