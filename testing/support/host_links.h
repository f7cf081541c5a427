// Links planted the way another user of the machine would plant them.
//
// Under wine, CreateSymbolicLinkW makes nothing; a host symbolic link inside
// the prefix's drive made with the host's ln shows to Windows code as a
// reparse point when it points to a folder (attributes 0x410). wine shows a
// link to a file as a plain file (only the final path of a handle opened
// through it names the target) and deletes or renames its target through it.
// On Windows CreateSymbolicLinkW is used.
#pragma once

#include <windows.h>

#include <cwctype>
#include <string>

namespace testlinks {

// Starts a host command line in folder; true when it started. wine cannot
// wait for a host program: callers poll for its effect (WaitUntil).
inline bool RunHost(const std::wstring& folder, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Polls done() until it holds or timeoutMs passed; its last answer.
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return done();
    Sleep(20);
  }
  return true;
}

// Whether folder\name still stands as a link to Windows code.
inline bool LinkStands(const std::wstring& folder, const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW((folder + L"\\" + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes folder\name a link to the folder target (relative to folder, with
// "/" between components, no blanks). True when the link shows to Windows
// code as a reparse point.
inline bool MakeFolderLink(const std::wstring& folder, const std::wstring& name, const std::wstring& target) {
  if (!RunHost(folder, L"/bin/ln -s " + target + L" " + name)) {
    std::wstring windowsTarget = target;
    for (wchar_t& c : windowsTarget) {
      if (c == L'/') c = L'\\';
    }
    CreateSymbolicLinkW((folder + L"\\" + name).c_str(), windowsTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  }
  return WaitUntil([&] { return LinkStands(folder, name); });
}

// Makes folder\name a symbolic link to the file target (relative to folder,
// "/" between components, no blanks). Under wine it shows as a plain file
// (so the wait is for the name to appear); on Windows it is a file link.
// True when the name stands.
inline bool MakeFileLink(const std::wstring& folder, const std::wstring& name, const std::wstring& target) {
  if (!RunHost(folder, L"/bin/ln -s " + target + L" " + name)) {
    std::wstring windowsTarget = target;
    for (wchar_t& c : windowsTarget) {
      if (c == L'/') c = L'\\';
    }
    CreateSymbolicLinkW((folder + L"\\" + name).c_str(), windowsTarget.c_str(), 0);
  }
  return WaitUntil([&] { return GetFileAttributesW((folder + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Removes a link left behind (wine's RemoveDirectoryW cannot remove a host
// link, at most hide it from Windows code), so that cleaning up the test's
// folder never walks into it and can remove the folder.
inline void RemoveLink(const std::wstring& folder, const std::wstring& name) {
  const std::wstring done = folder + L"\\" + name + L".removed";
  if (RunHost(folder, L"/bin/sh -c \"rm -f " + name + L" && touch " + name + L".removed\"")) {
    WaitUntil([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; });
    DeleteFileW(done.c_str());
  } else {
    RemoveDirectoryW((folder + L"\\" + name).c_str());
  }
}

// Makes folder\\name a link to the folder target (as MakeFolderLink) the
// way another user would swap one in: a folder standing there is first
// renamed aside, which a folder held without delete sharing refuses. True
// when the link stands.
inline bool SwapInFolderLink(const std::wstring& folder, const std::wstring& name, const std::wstring& target) {
  const std::wstring path = folder + L"\\" + name;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0)) {
    return false;
  }
  return MakeFolderLink(folder, name, target);
}

// Removes every host link under folder (wine hides some from Windows code
// once it tried to remove them), so that cleaning up never walks into one.
inline void RemoveLinksUnder(const std::wstring& folder) {
  const std::wstring done = folder + L"\\links.removed";
  if (RunHost(folder, L"/bin/sh -c \"find . -type l -delete; touch links.removed\"")) {
    WaitUntil([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; });
    DeleteFileW(done.c_str());
  }
}

// The target of a link in linkFolder to the folder target as MakeFolderLink
// takes it: relative, "/" between components. Both are full paths without
// a trailing backslash.
inline std::wstring RelativeTarget(const std::wstring& linkFolder, const std::wstring& target) {
  size_t common = 0;  // just past the last backslash both share
  for (size_t i = 0; i < linkFolder.size() && i < target.size() && towlower(linkFolder[i]) == towlower(target[i]);
       ++i) {
    if (linkFolder[i] == L'\\') common = i + 1;
  }
  if (common == 0) return target;
  std::wstring relative;
  for (size_t at = common; at != std::wstring::npos; at = linkFolder.find(L'\\', at + 1)) relative += L"../";
  for (size_t i = common; i < target.size(); ++i) relative += target[i] == L'\\' ? L'/' : target[i];
  return relative;
}

// Makes folder\\relative (relative may have parents below folder) a link to
// the folder target, swapping it for a folder that stands there
// (SwapInFolderLink). True when the link stands.
inline bool PlantFolderLinkBelow(const std::wstring& folder, const std::wstring& relative,
                                 const std::wstring& target) {
  const size_t slash = relative.rfind(L'\\');
  const std::wstring parent = slash == std::wstring::npos ? folder : folder + L"\\" + relative.substr(0, slash);
  const std::wstring name = slash == std::wstring::npos ? relative : relative.substr(slash + 1);
  return SwapInFolderLink(parent, name, RelativeTarget(parent, target));
}

}  // namespace testlinks
