// play's unpack step on an install folder that another user of the machine
// may write to: a link planted in Download\tmp is removed, never followed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_links.h"
#include "startup/play_engine.h"
#include "startup/play_state.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

using starttest::PathExists;
using starttest::ReadFileBytes;
using starttest::TempFolder;
using starttest::WriteFileBytes;

// A folder link in Download\tmp, and Download\tmp itself a link: the unpack
// step empties the folder before it unpacks, and what a link points to (a
// folder outside the install) keeps everything in it.
TEST(UnpackPackages, LinksInTheUnpackFolderAreNotFollowed) {
  const struct {
    const char* what;
    const wchar_t* linkFolder;  // under the install folder
    const wchar_t* linkName;
    const wchar_t* target;      // relative to the link's folder
  } kRows[] = {
      {"a folder link in Download\\tmp", L"Download\\tmp", L"linked", L"../../../victim"},
      {"Download\\tmp itself a link", L"Download", L"tmp", L"../../victim"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    WriteFileBytes(temp / L"victim\\keep.txt", "keep");
    WriteFileBytes(temp / L"victim\\sub\\deep.txt", "deep");
    WriteFileBytes(install + L"\\Download\\tmp\\stale.txt", "stale");
    const std::wstring linkFolder = install + L"\\" + row.linkFolder;
    if (std::wstring(row.linkName) == L"tmp") {
      DeleteFileW((install + L"\\Download\\tmp\\stale.txt").c_str());
      RemoveDirectoryW((install + L"\\Download\\tmp").c_str());
    }
    ASSERT_TRUE(testlinks::MakeFolderLink(linkFolder, row.linkName, row.target));

    UpdatePlan.clear();
    UnpackPackages(install, nullptr, 0);

    EXPECT_EQ(std::vector<std::wstring>({L"keep.txt", L"sub"}), testfs::Entries(temp / L"victim"));
    EXPECT_EQ("keep", ReadFileBytes(temp / L"victim\\keep.txt"));
    EXPECT_EQ("deep", ReadFileBytes(temp / L"victim\\sub\\deep.txt"));
    EXPECT_FALSE(PathExists(install + L"\\Download\\tmp\\stale.txt"));
    testlinks::RemoveLink(linkFolder, row.linkName);  // also one wine only hid
  }
}

}  // namespace
