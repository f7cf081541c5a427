// Ini writes: two of one file from two threads at once keep every key; the
// system's writer edits only a private copy in the user's temporary folder.
#include "base/ini_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "base/write_folder.h"
#include "host_links.h"
#include "outside_folder.h"
#include "temp_folder.h"

namespace {

constexpr int kKeysPerWriter = 200;

TEST(IniFile, TwoWritersOfOneFileAtOnceKeepEveryKey) {
  const testfs::TempFolder temp;
  const std::wstring path = temp.Wide() + L"\\ini\\GetPelInfo.dat";
  ASSERT_TRUE(CreateDirectoryW((temp.Wide() + L"\\ini").c_str(), nullptr));
  // Both writers start on one signal, so their writes overlap from the first.
  const base::ScopedEvent go;  // manual reset
  const wchar_t* const prefixes[] = {L"a", L"b"};
  std::vector<int> failures(2, 0);
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      WaitForSingleObject(go.get(), INFINITE);
      for (int i = 0; i < kKeysPerWriter; ++i) {
        const std::wstring key = prefixes[w] + std::to_wstring(i);
        if (!base::WriteIniValue(temp.Wide(), path, L"INFO", key.c_str(), key.c_str())) ++failures[w];
      }
    });
  }
  SetEvent(go.get());
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(std::vector<int>({0, 0}), failures);
  std::wstring missing;
  int kept = 0;
  for (const wchar_t* prefix : prefixes) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const std::wstring key = prefix + std::to_wstring(i);
      wchar_t value[32] = {};
      GetPrivateProfileStringW(L"INFO", key.c_str(), L"", value, sizeof value / sizeof value[0], path.c_str());
      if (key == value) {
        ++kept;
      } else if (missing.size() < 200) {
        missing += key + L" ";
      }
    }
  }
  EXPECT_EQ(2 * kKeysPerWriter, kept) << "missing: " << std::string(missing.begin(), missing.end());
}

// Points the user's temporary folder (TMP) at folder for the scope.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::wstring& folder) {
    wchar_t previous[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1);
    had_ = n > 0 && n <= MAX_PATH;
    previous_ = previous;
    SetEnvironmentVariableW(L"TMP", folder.c_str());
  }
  ~TemporaryFolderAt() { SetEnvironmentVariableW(L"TMP", had_ ? previous_.c_str() : nullptr); }
  TemporaryFolderAt(const TemporaryFolderAt&) = delete;
  TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

 private:
  bool had_ = false;
  std::wstring previous_;
};

// What the user's temporary folder holds when the edited bytes are written
// into the ini file (the layer's open of it).
struct AtTheWrite {
  std::wstring temporary;
  std::vector<std::string> copies;  // the bytes of each file there
  static void Run(void* context, const std::wstring&) {
    AtTheWrite& at = *static_cast<AtTheWrite*>(context);
    for (const std::wstring& name : testfs::Entries(at.temporary)) {
      at.copies.push_back(testfs::ReadWholeFile(at.temporary + L"\\" + name));
    }
  }
};

// The system's writer works on a file of the user's temporary folder alone,
// gone after the write: a link at the ini file's name to an outside file is
// replaced, and the outside file keeps its bytes.
TEST(IniFile, TheSystemsWriterEditsOnlyAPrivateCopyInTheTemporaryFolder) {
  const testfs::TempFolder temp;
  const std::wstring ini = temp.Wide() + L"\\install\\ini";
  const std::wstring temporary = temp.Wide() + L"\\tmp";
  for (const std::wstring& folder : {temp.Wide() + L"\\install", ini, temporary}) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  {
    testlinks::OutsideFolder outside(temp.Wide() + L"\\outside");
    ASSERT_TRUE(outside.made());
    ASSERT_TRUE(testlinks::MakeFileLink(ini, L"GetPelInfo.dat", L"../../outside/sentinel.ini"));
    const TemporaryFolderAt redirected(temporary);
    AtTheWrite at{temporary, {}};
    base::SetWriteFolderSeamForTest(&AtTheWrite::Run, &at);
    const bool written =
        base::WriteIniValue(temp.Wide() + L"\\install", ini + L"\\GetPelInfo.dat", L"INFO", L"StartTime", L"1");
    base::SetWriteFolderSeamForTest(nullptr, nullptr);
    EXPECT_TRUE(written);
    ASSERT_EQ(1u, at.copies.size()) << "one private copy in the temporary folder at the write";
    EXPECT_EQ("[INFO]\r\nStartTime=1\r\n", at.copies[0]);
    EXPECT_TRUE(testfs::Entries(temporary).empty()) << "the private copy stays";
    EXPECT_EQ("", outside.Changes());
    EXPECT_EQ("[INFO]\r\nStartTime=1\r\n", testfs::ReadWholeFile(ini + L"\\GetPelInfo.dat"));
  }
  testlinks::RemoveLinksUnder(temp.Wide());
}

}  // namespace
