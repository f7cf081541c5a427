#include "base/path_join.h"

#include <gtest/gtest.h>

namespace {

// Drive, share and trailing-backslash folders joined with a name: one
// backslash between them, and a share's leading two kept.
TEST(PathJoin, FolderAndNameTable) {
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* path;
  } rows[] = {
      {L"C:\\inst", L"version.dat", L"C:\\inst\\version.dat"},
      {L"C:\\inst\\", L"version.dat", L"C:\\inst\\version.dat"},
      {L"C:", L"Download", L"C:\\Download"},
      {L"c:\\my games\\inst", L"Morrowgate\\SocketConfig.ini", L"c:\\my games\\inst\\Morrowgate\\SocketConfig.ini"},
      {L"\\\\srv\\share\\inst", L"version.dat", L"\\\\srv\\share\\inst\\version.dat"},
      {L"\\\\srv\\share\\inst\\", L"PATCHDATE", L"\\\\srv\\share\\inst\\PATCHDATE"},
      {L"\\\\srv\\share", L"version.dat", L"\\\\srv\\share\\version.dat"},
      {L"\\\\?\\C:\\inst", L"version.dat", L"\\\\?\\C:\\inst\\version.dat"},
      {L"C:\\a\\\\b", L"c", L"C:\\a\\b\\c"},
      {L"", L"version.dat", L"\\version.dat"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.path, base::JoinUnderFolder(row.folder, row.name)) << row.folder << " + " << row.name;
  }
}

// A doubled backslash anywhere else is made single, also right after a
// share's leading two.
TEST(PathJoin, CollapseTable) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } rows[] = {
      {L"C:\\\\inst\\\\version.dat", L"C:\\inst\\version.dat"},
      {L"\\\\srv\\\\share", L"\\\\srv\\share"},
      {L"\\\\\\\\srv", L"\\\\\\srv"},
      {L"\\x", L"\\x"},
      {L"\\", L"\\"},
      {L"", L""},
  };
  for (const auto& row : rows) EXPECT_EQ(row.out, base::CollapseDoubledBackslashes(row.in)) << row.in;
}

}  // namespace
