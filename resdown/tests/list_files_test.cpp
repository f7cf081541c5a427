// The check-list step and the local list's file, with the check list's
// download replaced by a copy of a fixture into the root folder.
#include "list_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "fake_client.h"
#include "host_links.h"
#include "outside_folder.h"
#include "swap_seams.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace {

using resdown::FileList;

std::string Fixture(const char* name) { return std::string(RESDOWN_FIXTURE_DIR) + "/" + name; }

// What the fake check-list download does: copy source into the folder as
// checkdownloadlist.7z (nothing when empty) and give result.
struct FakeDownload {
  std::string source;
  int result = 1;
  int calls = 0;
};
FakeDownload g_download;

int CopyFixture(const char* urls, const char* folder) {
  ++g_download.calls;
  EXPECT_STREQ("http://host/lists/checkdownloadlist.7z", urls);
  if (!g_download.source.empty()) {
    const std::string target = std::string(folder) + "\\checkdownloadlist.7z";
    EXPECT_TRUE(CopyFileA(g_download.source.c_str(), target.c_str(), FALSE));
  }
  return g_download.result;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::string& path, DWORD share = FILE_SHARE_READ) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

TEST(CheckListStep, Table) {
  struct StepCase {
    const char* what;
    const char* fixture;  // null: the download leaves nothing
    int downloadResult;
    bool ok;
    size_t records;
    const char* log;       // the step's failure text, or null
    bool archiveStays;     // checkdownloadlist.7z is still in the root afterwards
  };
  const std::vector<StepCase> cases = {
      {"a packed list", "checkdownloadlist.7z", 1, true, 2, nullptr, false},
      {"a plain-text list stays as it came", "resource_list.txt", 1, true, 2, nullptr, true},
      {"the download fails: the file is deleted", "resource_list.txt", 0, false, 0, "download hash file fail", false},
      {"the download is stopped: the file is deleted", "resource_list.txt", -199, false, 0, "download hash file fail",
       false},
      {"an empty download", "empty.dat", 1, false, 0, "read checkdownloadlist 7z buffer fail", false},
      {"nothing to open", nullptr, 1, false, 0, "read checkdownloadlist 7z file fail", false},
      {"a damaged archive is kept", "damaged.7z", 1, false, 0, "extract checkdownloadlist7z file fail", true},
      {"an archive without the list", "lzma2.7z", 1, false, 0, "checkdownloadlist file read fail", true},
      {"an archive with extra items: only the list is written", "checkdownloadlist_extra.7z", 1, true, 2, nullptr,
       false},
      {"the list's item in other letter case", "checkdownloadlist_case.7z", 1, true, 2, nullptr, false},
  };
  // An empty file, and one that begins like an archive but is none.
  testfs::TempFolder scratch;
  ASSERT_TRUE(testfs::WriteWholeFile(scratch.Wide(L"empty.dat"), ""));
  ASSERT_TRUE(testfs::WriteWholeFile(scratch.Wide(L"damaged.7z"), "7z not an archive"));

  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    testfs::TempFolder root;
    g_download = FakeDownload{};
    const std::string fixture = c.fixture == nullptr ? "" : c.fixture;
    g_download.source = fixture.empty()                                     ? ""
                        : (fixture == "empty.dat" || fixture == "damaged.7z") ? scratch.Narrow(fixture)
                                                                              : Fixture(c.fixture);
    g_download.result = c.downloadResult;
    resdown_test::RecordingHost host;
    FileList server;
    EXPECT_EQ(c.ok, resdown::PrepareCheckList(root.Narrow(), "http:\\\\host\\lists", server, host, CopyFixture));
    EXPECT_EQ(c.records, server.size());
    if (c.log != nullptr) {
      EXPECT_EQ(std::vector<std::string>{c.log}, host.Log());
    } else {
      EXPECT_TRUE(host.Log().empty());
    }
    EXPECT_EQ(c.archiveStays, Exists(root.Narrow("checkdownloadlist.7z")));
    EXPECT_FALSE(Exists(root.Narrow("checkdownloadlist.dat")));
    // Extra items of the archive never reach the root.
    EXPECT_FALSE(Exists(root.Narrow("checklocallist.dat")));
    EXPECT_FALSE(Exists(root.Narrow("ini")));
    if (c.ok) {
      EXPECT_EQ("a.pak", server[0].name);
      EXPECT_EQ("\\pack\\", server[0].folder);
      // A later step with the list filled fetches nothing.
      EXPECT_TRUE(resdown::PrepareCheckList(root.Narrow(), "http:\\\\host\\lists", server, host, CopyFixture));
      EXPECT_EQ(1, g_download.calls);
    }
  }
}

TEST(CheckListStep, OverlongServerLineFailsTheStep) {
  testfs::TempFolder root;
  testfs::TempFolder scratch;
  ASSERT_TRUE(testfs::WriteWholeFile(scratch.Wide(L"list.txt"),
                                     "a.pak[x][1][1][1]\r\nb.pak[" + std::string(10300, 'x') + "][1][1][2]\r\n"));
  g_download = FakeDownload{};
  g_download.source = scratch.Narrow("list.txt");
  resdown_test::RecordingHost host;
  FileList server;
  EXPECT_FALSE(resdown::PrepareCheckList(root.Narrow(), "http://host/lists", server, host, CopyFixture));
  EXPECT_TRUE(server.empty());  // fetched again at the next step
}

// The root renamed from this machine just before the list's first item is
// unpacked and a link to an outside folder put in its place: the rename is
// refused (the root is held while the list unpacks), the list is read, and
// the outside folder keeps its entries, bytes and attributes.
TEST(CheckListStep, TheRootIsNeverSwappedWhileTheListUnpacks) {
  using testlinks::SwapMoment;
  testfs::TempFolder parent;
  const std::wstring root = parent.Wide(L"root");
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  const testlinks::OutsideFolder outside(parent.Wide(L"outside"));
  ASSERT_TRUE(outside.made());
  g_download = FakeDownload{};
  g_download.source = Fixture("checkdownloadlist.7z");
  testlinks::SwapAt swapAt{SwapMoment::kBeforeFirstItem, {parent.Wide(), L"root", outside.path()}};
  resdown_test::RecordingHost host;
  FileList server;
  bool ok = false;
  {
    const testlinks::ExtractSwapSeam seam(swapAt);
    ok = resdown::PrepareCheckList(parent.Narrow("root"), "http:\\\\host\\lists", server, host, CopyFixture);
  }

  if (testlinks::ExpectSwapRefused(swapAt, ok, outside)) {
    EXPECT_EQ(2u, server.size());
    EXPECT_FALSE(Exists(parent.Narrow("root\\checkdownloadlist.dat")));
  }
  testlinks::RemoveLinksUnder(parent.Wide());
}

TEST(LocalListFile, WriteReadAndArchiveDeletes) {
  testfs::TempFolder root;
  FileList local;
  // Missing: read as empty, and not made by the read.
  ASSERT_TRUE(resdown::ReadLocalList(root.Narrow(), local));
  EXPECT_TRUE(local.empty());
  EXPECT_FALSE(Exists(root.Narrow("checklocallist.dat")));

  ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download\\0").c_str(), nullptr));
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"Download\\0\\3-a.pak"), "archive"));
  resdown::FileListRecord a;
  a.name = "a.pak";
  a.bracketText = "x";
  a.size = 100;
  a.checksum = 31;
  a.id = 3;
  resdown::FileListRecord b = a;
  b.name = "b.pak";
  b.id = 4;
  local = {a, b};
  std::unordered_set<std::string> deleted;
  ASSERT_TRUE(resdown::WriteLocalList(root.Narrow(), local, &deleted));
  EXPECT_EQ("a.pak[x][100][0x1f][3]\r\nb.pak[x][100][0x1f][4]\r\n", ReadAll(root.Narrow("checklocallist.dat")));
  EXPECT_FALSE(Exists(root.Narrow("Download\\0\\3-a.pak")));
  EXPECT_FALSE(Exists(root.Narrow("checklocallist.dat.new")));
  EXPECT_EQ(2u, deleted.size());

  // A damaged line (over-long) is skipped; the others still count.
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"checklocallist.dat"),
                                     "a.pak[x][100][0x1f][3]\r\nz[" + std::string(10300, 'q') + "][1][1][1]\r\n"
                                     "..[x][1][1][1]\r\nb.pak[x][1][1][4]\r\n"));
  FileList back;
  ASSERT_TRUE(resdown::ReadLocalList(root.Narrow(), back));
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ("a.pak", back[0].name);
  EXPECT_EQ("b.pak", back[1].name);
}

// While the list is open by someone else (a reader that shares nothing), the
// write fails and the old list stays whole.
TEST(LocalListFile, FailedWriteKeepsTheOldList) {
  testfs::TempFolder root;
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"checklocallist.dat"), "old.pak[x][1][1][1]\r\n"));
  HANDLE held = CreateFileA(root.Narrow("checklocallist.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  resdown::FileListRecord record;
  record.name = "new.pak";
  EXPECT_FALSE(resdown::WriteLocalList(root.Narrow(), {record}, nullptr));
  CloseHandle(held);
  EXPECT_EQ("old.pak[x][1][1][1]\r\n", ReadAll(root.Narrow("checklocallist.dat")));
  EXPECT_FALSE(Exists(root.Narrow("checklocallist.dat.new")));
}

// A hard link planted at the temporary's name, a second name of a file
// outside the root: that file keeps its bytes, and the list becomes a file
// of its own, not another name of it.
TEST(LocalListFile, AHardLinkAtTheTemporaryLeavesTheOutsideFileAlone) {
  testfs::TempFolder root;
  testfs::TempFolder outside;
  ASSERT_TRUE(testfs::WriteWholeFile(outside.Wide(L"victim.txt"), "VICTIM DATA"));
  ASSERT_TRUE(CreateHardLinkW(root.Wide(L"checklocallist.dat.new").c_str(), outside.Wide(L"victim.txt").c_str(),
                              nullptr));
  resdown::FileListRecord record;
  record.name = "new.pak";
  ASSERT_TRUE(resdown::WriteLocalList(root.Narrow(), {record}, nullptr));
  EXPECT_EQ("VICTIM DATA", testfs::ReadWholeFile(outside.Wide(L"victim.txt")));
  EXPECT_EQ(resdown::FormatLocalListLine(record), ReadAll(root.Narrow("checklocallist.dat")));
  base::OwnedHandle list(CreateFileW(root.Wide(L"checklocallist.dat").c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(list.get(), &info));
  EXPECT_EQ(1u, info.nNumberOfLinks);
}

// A dangling link planted at the local list's name, pointing into a folder
// outside the root: reading the list makes no file there (nor anywhere), and
// reads as an empty list.
TEST(LocalListFile, ADanglingLinkAtTheListIsReadAsEmptyAndMakesNoFile) {
  testfs::TempFolder root;
  const std::wstring parent = root.Wide().substr(0, root.Wide().rfind(L'\\'));
  const std::wstring sibling = root.Wide().substr(parent.size() + 1) + L"-outside";
  testlinks::OutsideFolder outside(parent + L"\\" + sibling);
  // A dangling link does not show by its name: the host says when it made it.
  const std::wstring made = root.Wide(L"link.made");
  if (testlinks::RunHost(root.Wide(), L"/bin/sh -c \"ln -s ../" + sibling +
                                          L"/made.dat checklocallist.dat && touch link.made\"")) {
    ASSERT_TRUE(testlinks::WaitUntil([&] { return GetFileAttributesW(made.c_str()) != INVALID_FILE_ATTRIBUTES; }));
  } else {
    ASSERT_TRUE(CreateSymbolicLinkW(root.Wide(L"checklocallist.dat").c_str(),
                                    (L"..\\" + sibling + L"\\made.dat").c_str(), 0));
  }
  FileList local;
  EXPECT_TRUE(resdown::ReadLocalList(root.Narrow(), local));
  EXPECT_TRUE(local.empty());
  EXPECT_EQ("", outside.Changes());
  testlinks::RemoveLink(root.Wide(), L"checklocallist.dat");
}

// What the list-write hook sees and does: the list file's bytes at the
// moment half of the new list is written (what a crash there leaves behind).
struct MidWrite {
  std::string listPath;
  bool fail = false;
  std::string seen = "<not called>";
};

bool ObserveMidWrite(void* context) {
  auto* mid = static_cast<MidWrite*>(context);
  // Shared with any writer: the bytes on disk, whoever has the file open.
  mid->seen = ReadAll(mid->listPath, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  return !mid->fail;
}

// A write stopped halfway (by a failure, or by a crash at that point) never
// leaves a cut list: the old list stays whole until the new one replaces it.
TEST(LocalListFile, InterruptedWriteKeepsTheOldListWhole) {
  struct InterruptCase {
    const char* what;
    const char* staleTemporary;  // a temporary file an earlier crash left, or null
    bool failMidway;
    bool written;
  };
  const std::vector<InterruptCase> cases = {
      {"the write fails halfway", nullptr, true, false},
      {"a crash halfway would find the old list; the write then completes", nullptr, false, true},
      {"a temporary file of an earlier crash is neither read nor kept", "junk.pak[x][1][1][77]\r\nhalf.pak[x][", false,
       true},
  };
  const std::string oldList = "old1.pak[x][1][0x1][1]\r\nold2.pak[x][2][0x2][2]\r\nold3.pak[x][3][0x3][3]\r\n";
  FileList fresh;
  std::string newList;
  for (int i = 0; i < 200; ++i) {
    resdown::FileListRecord record;
    record.name = "new" + std::to_string(i) + ".pak";
    record.bracketText = "n";
    record.size = i;
    record.checksum = 1;
    record.id = 100 + i;
    fresh.push_back(record);
    newList += record.name + "[n][" + std::to_string(i) + "][0x1][" + std::to_string(100 + i) + "]\r\n";
  }
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.what);
    testfs::TempFolder root;
    ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"checklocallist.dat"), oldList));
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download\\0").c_str(), nullptr));
    ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"Download\\0\\100-new0.pak"), "archive"));
    if (c.staleTemporary != nullptr) {
      ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"checklocallist.dat.new"), c.staleTemporary));
      FileList before;
      ASSERT_TRUE(resdown::ReadLocalList(root.Narrow(), before));
      ASSERT_EQ(3u, before.size());
      EXPECT_EQ("old3.pak", before[2].name);
    }
    MidWrite mid;
    mid.listPath = root.Narrow("checklocallist.dat");
    mid.fail = c.failMidway;
    resdown::SetLocalListWriteHook(ObserveMidWrite, &mid);
    const bool written = resdown::WriteLocalList(root.Narrow(), fresh, nullptr);
    resdown::SetLocalListWriteHook(nullptr, nullptr);
    EXPECT_EQ(c.written, written);
    EXPECT_EQ(oldList, mid.seen);
    EXPECT_EQ(c.written ? newList : oldList, ReadAll(root.Narrow("checklocallist.dat")));
    EXPECT_FALSE(Exists(root.Narrow("checklocallist.dat.new")));
    // Archives go only once the new list that names them is in place.
    EXPECT_EQ(!c.written, Exists(root.Narrow("Download\\0\\100-new0.pak")));
  }
}

}  // namespace

namespace {

// Owns a started child: Kill() (or leaving the scope) terminates it and waits.
class KilledChild {
 public:
  explicit KilledChild(const PROCESS_INFORMATION& process) : process_(process) {}
  ~KilledChild() { Kill(); }
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;
  void Kill() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = PROCESS_INFORMATION{};
  }

 private:
  PROCESS_INFORMATION process_;
};

// A process killed while it rewrites the list leaves the old or the new list
// whole, never a cut one. Where a kill rarely lands inside the write (as under
// wine), InterruptedWriteKeepsTheOldListWhole is the check that decides.
TEST(LocalListFile, KilledWriterLeavesAWholeList) {
  testfs::TempFolder root;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string eventName = "osprel_list_child_" + std::to_string(GetCurrentProcessId()) + "_" +
                                  std::to_string(attempt);
    base::OwnedHandle started(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(started.valid());
    std::string command = std::string("\"") + LOCAL_LIST_CHILD_EXE + "\" \"" + root.Narrow() + "\" " + eventName;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Ends the child on every path out, a failed wait included: left running,
    // it rewrites the list forever and holds the test runner's output open.
    KilledChild child(process);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.get(), testtime::Scaled(30000)));
    child.Kill();

    FileList list;
    ASSERT_TRUE(resdown::ReadLocalList(root.Narrow(), list));
    ASSERT_EQ(2000u, list.size());
    const std::string stem = list.front().name.substr(0, 3);
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(stem + std::to_string(i) + ".pak", list[i].name);
    }
  }
}

}  // namespace
