// A launcher folder for tests: a temp folder holding the built skin
// (data2\platformskin) and an ini folder; in-process tests point the
// launcher's program folder at it.
#pragma once

#include <windows.h>

#include <string>

#include "skin_test_support.h"

namespace launchertest {

class LauncherFolder {
 public:
  LauncherFolder();
  ~LauncherFolder();
  LauncherFolder(const LauncherFolder&) = delete;
  LauncherFolder& operator=(const LauncherFolder&) = delete;
  // With a trailing backslash.
  const std::wstring& path() const { return temp_.path(); }
  std::wstring SkinFolder() const { return path() + L"data2\\platformskin\\"; }
  void WriteFile(const std::wstring& relative, const std::string& bytes) const { temp_.Write(relative, bytes); }
  std::string ReadFile(const std::wstring& relative) const;
  // Makes this folder the launcher's program folder in this process.
  void UseInProcess() const;
  // Copies a program into the folder under another name.
  void CopyProgram(const std::wstring& from, const std::wstring& relative) const;

 private:
  skintest::TempSkinFolder temp_;
};

// Lays out the built skin (data2\platformskin) and an ini folder in folder
// (with a trailing backslash), as vantora.exe finds them beside itself.
void LayOutBuiltSkin(const std::wstring& folder);
// Makes folder (with a trailing backslash, its skin laid out) the launcher's
// program folder and skin folder in this process.
void UseInProcess(const std::wstring& folder);
// The whole file, empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
std::wstring Widen(const std::string& text);
// A build-tree path (a unix path) as the programs under wine see it.
std::wstring BuiltPath(const char* unixPath);
std::string Utf8(const std::wstring& text);

}  // namespace launchertest
