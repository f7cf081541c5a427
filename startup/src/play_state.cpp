/*
 * Holds the launcher's shared globals: install folder, update plan, language choice and texts,
 * server settings and check list. The language texts are fixed wide buffers; ReadLanguageText and
 * WriteLanguageText copy them under one shared mutex, so a reader on another thread never sees a
 * half-written string.
 */
#include "startup/play_state.h"

#include <cstring>

std::wstring InstallFolder;
std::set<std::wstring> UpdatePlan;
int32_t LanguageIndex = -1;
std::wstring LanguageCode;
std::set<std::wstring> LanguagePackageCodes;
wchar_t LanguageTexts[kLanguageTextCount][kTextBufChars] = {};
wchar_t LanguageNames[kLanguageNameCount][kTextBufChars] = {};
ServerSettings CheckServerSettings;
std::vector<CheckListEntry> CheckList;

const char* const kLanguageTextKeyNames[kLanguageTextCount] = {
    "WindowsText",   "GameIsDowning", "DownloadKb", "VerifyingClient", "PreparingResources",
    "DownloadDatMsg", "DownloadFail", "StartClient", "StartDownload",   "Cancle",
    "Ok",            "Updating",      "Select",
};

const char* const kLanguageNameKeyNames[kLanguageNameCount] = {"alb", "english", "chinese", "chinese-tr"};

std::wstring GetLanguageCode() {
  static const wchar_t* const kCodes[] = {L"en", L"ar", L"ft", L"jt"};
  // An index outside 0..3 leaves LanguageCode as it was, which stays empty until set. Example:
  // index 2 gives "ft".
  if (LanguageIndex >= 0 && LanguageIndex < 4) LanguageCode = kCodes[LanguageIndex];
  return LanguageCode;
}

std::mutex& LanguageTextLock() {
  static std::mutex lock;
  return lock;
}

std::wstring ReadLanguageText(LanguageTextKey key) {
  if (key < 0 || key >= kLanguageTextCount) return {};
  std::lock_guard<std::mutex> hold(LanguageTextLock());
  return LanguageTexts[key];
}

bool WriteLanguageText(LanguageTextKey key, const std::wstring& text) {
  // A text of kTextBufChars characters or more is refused whole rather than cut, since the copy
  // must include the terminator.
  if (key < 0 || key >= kLanguageTextCount || text.size() >= kTextBufChars) return false;
  std::lock_guard<std::mutex> hold(LanguageTextLock());
  std::memcpy(LanguageTexts[key], text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return true;
}
