// Volumes the mount manager does not know (RAM disks, image drives, drive
// letters made with DefineDosDevice) give no DOS form of a handle's final
// path, only the NT form. The jobs download there as on a fixed disk, and a
// link planted at a name they write is still never written through.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "base/write_folder.h"
#include "download/policy.h"
#include "entry_core.h"
#include "host_links.h"
#include "list_test_support.h"
#include "peers.h"
#include "temp_folder.h"

namespace {

constexpr DWORD kVolumeNameForms = VOLUME_NAME_GUID | VOLUME_NAME_NT | VOLUME_NAME_NONE;

// GetFinalPathNameByHandleW as such a volume answers it.
DWORD WINAPI FinalPathWithoutDosForm(HANDLE file, wchar_t* buffer, DWORD size, DWORD flags) {
  if ((flags & kVolumeNameForms) == VOLUME_NAME_DOS) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // a DefineDosDevice letter's answer
    return 0;
  }
  return GetFinalPathNameByHandleW(file, buffer, size, flags);
}

class NoDosForm {
 public:
  NoDosForm() { base::SetFinalPathQueryForTest(FinalPathWithoutDosForm); }
  ~NoDosForm() { base::SetFinalPathQueryForTest(nullptr); }
  NoDosForm(const NoDosForm&) = delete;
  NoDosForm& operator=(const NoDosForm&) = delete;
};

std::string Narrow(const std::wstring& text) { return base::WideToNarrow(text, CP_ACP); }

TEST(VolumeWithoutDosPath, ListAndMirrorJobsComplete) {
  ASSERT_TRUE(testpeers::Available());
  listtest::UseFastSettings();
  using Run = std::function<int(const std::string& name, const std::string& folder)>;
  const struct {
    const char* what;
    Run run;
    int complete;
    // What follows the file's name in the name the job writes first: a link
    // to a file outside the folder stands there.
    const wchar_t* linkedSuffix;
  } kRows[] = {
      {"list job",
       [](const std::string& name, const std::string& folder) {
         const std::string list = testpeers::BaseUrl("NGINX_PORT") + "/" + name + "\r\n";
         return down::RunListDownload(list.c_str(), folder.c_str(), nullptr, 1, 50, down::kVantoraPolicy);
       },
       kDownComplete, L".hv!"},
      {"mirror job",
       [](const std::string& name, const std::string& folder) {
         const std::string list = testpeers::BaseUrl("NGINX_PORT") + "/" + name + "\r\n" +
                                  testpeers::BaseUrl("MIRROR_PORT_1") + "/" + name + "\r\n";
         return down::RunMirrorDownload(list.c_str(), folder.c_str(), nullptr, 2, 50, down::kVantoraPolicy);
       },
       1, L""},
  };
  const std::string content = listtest::PatternBytes(300000, 37);  // two parts in either job
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testfs::TempFolder root;
    const std::wstring folder = root.Wide(L"download");
    const std::wstring outside = root.Wide(L"outside\\victim.bin");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(root.Wide(L"outside").c_str(), nullptr));
    ASSERT_TRUE(testfs::WriteWholeFile(outside, "outside"));
    const std::string name = listtest::UniqueName("nodos") + ".bin";
    listtest::Serve(name, content);
    const std::wstring linked = base::NarrowToWide(name, CP_ACP) + row.linkedSuffix;
    ASSERT_TRUE(testlinks::MakeFileLink(folder, linked, L"../outside/victim.bin"));
    {
      NoDosForm volume;
      EXPECT_EQ(row.complete, row.run(name, Narrow(folder) + "\\"));
    }
    EXPECT_TRUE(testfs::ReadWholeFile(folder + L"\\" + base::NarrowToWide(name, CP_ACP)) == content);
    EXPECT_EQ(testfs::ReadWholeFile(outside), "outside");
  }
}

}  // namespace
