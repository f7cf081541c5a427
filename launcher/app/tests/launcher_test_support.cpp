/*
 * Lays out and switches to a temporary launcher folder for tests. The LauncherFolder constructor
 * copies the built skin files into data2\platformskin and creates ini. UseInProcess makes the
 * folder the launcher's program folder and skin resource path, and turns skin failures into test
 * failures. The destructor clears the program folder again. Text goes through UTF-8, and
 * build-tree paths are mapped to their paths under wine.
 */
#include "launcher_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/text.h"
#include "launcher/launcher_env.h"
#include "peers.h"
#include "skin/duilib.h"

namespace launchertest {

std::wstring Widen(const std::string& text) { return base::NarrowToWide(text, CP_UTF8); }
std::wstring BuiltPath(const char* unixPath) { return Widen(testpeers::UnixToWinePath(unixPath)); }

std::string Utf8(const std::wstring& text) { return base::WideToNarrow(text, CP_UTF8); }

void LayOutBuiltSkin(const std::wstring& folder) {
  const std::wstring skin = folder + L"data2\\platformskin\\";
  CreateDirectoryW((folder + L"data2").c_str(), nullptr);
  CreateDirectoryW(skin.c_str(), nullptr);
  CreateDirectoryW((folder + L"ini").c_str(), nullptr);
  const std::wstring built = BuiltPath(LAUNCHER_OUT_DIR) + L"\\data2\\platformskin\\";
  for (const wchar_t* name : {L"platform.xml", L"tipbox.xml", L"config.ini", L"version.dat", L"bg.png", L"bgnull.png"}) {
    // FALSE lets the copy overwrite a skin file already in place.
    CopyFileW((built + name).c_str(), (skin + name).c_str(), FALSE);
  }
}

LauncherFolder::LauncherFolder() { LayOutBuiltSkin(path()); }

LauncherFolder::~LauncherFolder() {
  // Clearing the program folder keeps later code in the process from using a temp folder that
  // temp_ removes.
  launcher::SetProgramFolderForTest(L"");
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LauncherFolder::ReadFile(const std::wstring& relative) const { return ReadBytes(path() + relative); }

namespace {

// In this process a skin failure fails the test instead of showing a box.
void FailOnSkin(const std::wstring& skin, const std::wstring& error) {
  ADD_FAILURE() << "skin " << Utf8(skin) << " " << Utf8(error);
}

}  // namespace

void UseInProcess(const std::wstring& folder) {
  DuiLib::SetSkinFailureHandler(FailOnSkin);
  // The launcher's program folder is stored without the trailing backslash that folder carries.
  launcher::SetProgramFolderForTest(folder.substr(0, folder.size() - 1));
  DuiLib::CPaintManagerUI::SetResourcePath((folder + L"data2\\platformskin").c_str());
}

void LauncherFolder::UseInProcess() const { launchertest::UseInProcess(path()); }

void LauncherFolder::CopyProgram(const std::wstring& from, const std::wstring& relative) const {
  CopyFileW(from.c_str(), (path() + relative).c_str(), FALSE);
}

}  // namespace launchertest
