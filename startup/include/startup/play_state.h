// play's process-wide state: the install folder, the update plan, the language
// and its texts. Each exists once in the process.
//
// Hand-overs: the check thread writes InstallFolder, LanguageIndex,
// LanguageCode, CheckList and UpdatePlan before the update thread starts, so
// those need no lock. LanguageTexts is read by the dialog's timers while the
// check thread may write it: every access goes through LanguageTextLock().
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

constexpr size_t kTextBufChars = 260;   // one text buffer, terminator included
constexpr size_t kMaxPathChars = 259;   // longest path the buffers hold

// The game's install folder (at most kMaxPathChars characters).
extern std::wstring InstallFolder;

// Package keys "<number>\<package>" to download, ordered by 16-bit code units.
extern std::set<std::wstring> UpdatePlan;

// -1 none, 0 English, 1 Arabic, 2 Traditional Chinese, 3 Simplified Chinese.
extern int32_t LanguageIndex;
// The code GetLanguageCode produced last ("en", "ar", "ft", "jt"); empty at start.
extern std::wstring LanguageCode;
// Language codes that have packages of their own (filled with "en", "ar").
extern std::set<std::wstring> LanguagePackageCodes;

// Updates LanguageCode from LanguageIndex (an index outside 0..3 keeps the
// previous code) and returns a copy.
std::wstring GetLanguageCode();

// The language tables' keys, in their reading order.
enum LanguageTextKey : int {
  kTextWindowsText,
  kTextGameIsDowning,
  kTextDownloadKb,
  kTextVerifyingClient,
  kTextPreparingResources,
  kTextDownloadDatMsg,
  kTextDownloadFail,
  kTextStartClient,
  kTextStartDownload,
  kTextCancle,
  kTextOk,
  kTextUpdating,
  kTextSelect,
  kLanguageTextCount
};

// Element names of the keys above, same order.
extern const char* const kLanguageTextKeyNames[kLanguageTextCount];

// The thirteen texts of the current language, each zero-terminated.
// Precondition for every read and write: LanguageTextLock() is held.
extern wchar_t LanguageTexts[kLanguageTextCount][kTextBufChars];
std::mutex& LanguageTextLock();
// Locked copy of one text.
std::wstring ReadLanguageText(LanguageTextKey key);
// Locked write of one text; false (buffer unchanged) when it does not fit.
bool WriteLanguageText(LanguageTextKey key, const std::wstring& text);

// Names of the four languages, in the order of the names table.
enum LanguageNameKey : int { kNameArabic, kNameEnglish, kNameChinese, kNameChineseTraditional, kLanguageNameCount };
extern const char* const kLanguageNameKeyNames[kLanguageNameCount];
// Filled once when the control dialog opens, before any reader runs.
extern wchar_t LanguageNames[kLanguageNameCount][kTextBufChars];

// Server settings of the update check (read anew at each check).
struct ServerSettings {
  std::wstring checkDatUrl;    // CheckDatUrl: folder URL of the check list
  std::wstring cdnDownDatUrl;  // CdnDownDatUrl: CDN base of the packages
  std::wstring downDatUrl;     // DownDatUrl: base of the packages
  std::wstring type;           // one character; not "0": first package from the CDN
  std::wstring statUrl;        // StatUrl: base of the statistics pages
  std::wstring installerUrl;   // InstallerUrl: scheme and host of the client installer
};
extern ServerSettings CheckServerSettings;

// One file line of the check list.
struct CheckListEntry {
  std::string directory;  // current directory at the line: empty, or "\..."
  std::string name;
  std::string field1;     // kept, not used
  int32_t field2 = 0;     // kept, not used
  uint32_t hash = 0;      // expected HashFile value of the local file
  int32_t packageNumber = 0;
  std::wstring packageName;
};
// The records of the last check list read.
extern std::vector<CheckListEntry> CheckList;
