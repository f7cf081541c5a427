/*
 * Tests down::GetDownloadSize and down::SetDownloadSize, which read and write six 64-bit slots of
 * a progress file through an open handle. Each test makes the file in a fresh TempFolder with
 * OpenProgress. Where a test loops over kOpenFlags, it runs once with a plain handle and once with
 * an overlapped one. Results are checked slot by slot, and after the handle closes, against the
 * raw bytes of the file. A short or empty file reads its missing bytes as zeros, and refused calls
 * leave the file untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/handles.h"
#include "download/trace.h"
#include "job.h"
#include "temp_folder.h"

namespace {

using testfs::TempFolder;

using ScopedFile = base::OwnedHandle;

// OPEN_ALWAYS creates a missing file empty and opens an existing one as it is, so bytes a test
// wrote beforehand survive the open.
HANDLE OpenProgress(const std::wstring& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | flags,
                     nullptr);
}

// A function-local static, because the trace sink is a plain function with no context; a test
// clears it before installing Collect.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Collect(const char* line) { Lines().push_back(line); }

// Both ways the list download may open a progress file.
const DWORD kOpenFlags[] = {0, FILE_FLAG_OVERLAPPED};

TEST(ProgressFile, SlotsRoundTripAsSixLittleEndianValues) {
  for (DWORD flags : kOpenFlags) {
    SCOPED_TRACE(flags);
    TempFolder root;
    const std::wstring path = root.Wide(L"f.hv$");
    {
      ScopedFile file(OpenProgress(path, GENERIC_READ | GENERIC_WRITE, flags));
      ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
      // 51200 is 0xC800, so slot 0 starts with bytes 00 c8. Slot 3 sits at offset 24 and shows the
      // byte order reversed. INT64_MIN and INT64_MAX check the full width and the sign.
      const int64_t values[] = {51200, 25600, -1, 0x0102030405060708LL, INT64_MIN, INT64_MAX};
      for (int slot = 0; slot < 6; ++slot) ASSERT_TRUE(down::SetDownloadSize(file.get(), slot, values[slot]));
      for (int slot = 0; slot < 6; ++slot) {
        int64_t got = 0;
        ASSERT_TRUE(down::GetDownloadSize(file.get(), slot, &got));
        EXPECT_EQ(got, values[slot]) << "slot " << slot;
      }
    }
    const std::string bytes = testfs::ReadWholeFile(path);
    // Six slots of 8 bytes each make 48.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\xc8\x00\x00\x00\x00\x00\x00", 8));  // 51200
    EXPECT_EQ(bytes.substr(24, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  }
}

TEST(ProgressFile, ShortFileReadsAsZerosAndKeepsItsBytesWhenPatched) {
  for (DWORD flags : kOpenFlags) {
    SCOPED_TRACE(flags);
    TempFolder root;
    const std::wstring path = root.Wide(L"f.hv$");
    // Ten bytes: all of slot 0 (16), and only two bytes of slot 1 (05 01), which read as 0x105
    // with the rest zero.
    ASSERT_TRUE(testfs::WriteWholeFile(path, std::string("\x10\x00\x00\x00\x00\x00\x00\x00\x05\x01", 10)));
    ScopedFile file(OpenProgress(path, GENERIC_READ | GENERIC_WRITE, flags));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    const int64_t expected[] = {16, 0x105, 0, 0, 0, 0};
    for (int slot = 0; slot < 6; ++slot) {
      // The -7 sentinel shows that each call overwrote the output, even for slots past the file's
      // end.
      int64_t got = -7;
      ASSERT_TRUE(down::GetDownloadSize(file.get(), slot, &got));
      EXPECT_EQ(got, expected[slot]) << "slot " << slot;
    }
    // Writing slot 2 at offset 16 reaches past the partial slot 1. Rereading slots 0 and 1 shows
    // their bytes were kept.
    ASSERT_TRUE(down::SetDownloadSize(file.get(), 2, 9));
    int64_t got = 0;
    ASSERT_TRUE(down::GetDownloadSize(file.get(), 0, &got));
    EXPECT_EQ(got, 16);
    ASSERT_TRUE(down::GetDownloadSize(file.get(), 1, &got));
    EXPECT_EQ(got, 0x105);
  }
}

TEST(ProgressFile, EmptyFileReadsAsZeros) {
  TempFolder root;
  ScopedFile file(OpenProgress(root.Wide(L"f.hv$"), GENERIC_READ | GENERIC_WRITE, 0));
  int64_t got = -7;
  ASSERT_TRUE(down::GetDownloadSize(file.get(), 5, &got));
  EXPECT_EQ(got, 0);
}

TEST(ProgressFile, RefusesBadSlotsAndHandles) {
  TempFolder root;
  ScopedFile file(OpenProgress(root.Wide(L"f.hv$"), GENERIC_READ | GENERIC_WRITE, 0));
  int64_t got = 0;
  for (int slot : {-1, 6, 100}) {
    EXPECT_FALSE(down::GetDownloadSize(file.get(), slot, &got)) << slot;
    EXPECT_FALSE(down::SetDownloadSize(file.get(), slot, 1)) << slot;
  }
  EXPECT_EQ(testfs::ReadWholeFile(root.Wide(L"f.hv$")), "");  // nothing written by a refused slot
  for (HANDLE bad : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    EXPECT_FALSE(down::GetDownloadSize(bad, 0, &got));
    EXPECT_FALSE(down::SetDownloadSize(bad, 0, 1));
  }
  EXPECT_FALSE(down::GetDownloadSize(file.get(), 0, nullptr));
}

TEST(ProgressFile, ReadFailureIsLoggedAndNothingIsWritten) {
  TempFolder root;
  const std::wstring path = root.Wide(L"f.hv$");
  ASSERT_TRUE(testfs::WriteWholeFile(path, std::string(48, '\x01')));
  // Write-only access makes the read step inside both calls fail. Both calls log the same
  // GetDownloadSize line, and the file keeps its 48 bytes.
  ScopedFile writeOnly(OpenProgress(path, GENERIC_WRITE, 0));
  ASSERT_NE(writeOnly.get(), INVALID_HANDLE_VALUE);
  Lines().clear();
  down::SetTraceSink(Collect);
  int64_t got = 0;
  EXPECT_FALSE(down::GetDownloadSize(writeOnly.get(), 0, &got));
  EXPECT_FALSE(down::SetDownloadSize(writeOnly.get(), 0, 0));
  // Resets the sink so later tests do not append to Lines.
  down::SetTraceSink(nullptr);
  ASSERT_EQ(Lines().size(), 2u);
  for (const std::string& line : Lines()) EXPECT_NE(line.find("\t\tGetDownloadSize open file fail."), std::string::npos);
  EXPECT_EQ(testfs::ReadWholeFile(path), std::string(48, '\x01'));
}

}  // namespace
