// Writing values of ini files that lie under an install or program folder.
//
// The system's private-profile writer opens the file by its name and follows
// whatever stands there: a link at the name, or a link in place of its
// folder, would carry the write to any file of the machine. Here the write
// goes by write_folder.h's rule instead: the file's folder is reached from
// the install folder without a link and held meanwhile, and the name is
// opened as a plain file of its own (a link or a shared file standing there
// is replaced, never written through). The bytes stay those the system's
// writer makes: it edits a private copy of the file in the user's temporary
// folder, and the result is written back through the checked handle.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace base {

// The largest ini file read for an edit; a longer one is not written.
constexpr DWORD kMaxIniFileBytes = 1024 * 1024;

// Whether the file's folder may be made when it is missing.
enum class IniFolder {
  kMustExist,  // a missing folder: nothing is written (as the system's writer does)
  kMake,       // the missing folders from top down are made
};

// One value: key and text as WritePrivateProfileStringW takes them (a null
// value removes the key).
struct IniValue {
  const wchar_t* key;
  const wchar_t* value;
};

// Writes the values, in order, into section of the ini file at path, which
// lies below top (the install or program folder every check starts from).
// True when all were written. False with GetLastError: kLinkOnTheWay
// (write_folder.h) for a link among the folders below top,
// ERROR_PATH_NOT_FOUND for a missing folder (kMustExist), ERROR_FILE_TOO_LARGE
// for a file over kMaxIniFileBytes, else the failing call's error. The
// writes of this process take turns, so two at once of one file keep every
// value (each reads the file and writes it back whole).
bool WriteIniValues(const std::wstring& top, const std::wstring& path, const wchar_t* section,
                    const std::vector<IniValue>& values, IniFolder folder = IniFolder::kMustExist);

inline bool WriteIniValue(const std::wstring& top, const std::wstring& path, const wchar_t* section,
                          const wchar_t* key, const wchar_t* value, IniFolder folder = IniFolder::kMustExist) {
  return WriteIniValues(top, path, section, {IniValue{key, value}}, folder);
}

}  // namespace base
