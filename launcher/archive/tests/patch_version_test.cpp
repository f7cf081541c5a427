// The version number in a patch file's name.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "launcher/patch_version.h"

namespace {

TEST(PatchVersion, ReadsTheVersionByTheNameLength) {
  const struct {
    const wchar_t* url;
    int version;
  } cases[] = {
      {L"1005.exe", 1000},                                   // no "/"
      {L"http://h/p/1005.exe", 1005},                        // 8: first four
      {L"http://h/p/1005.patch", 1005},                      // 10
      {L"http://h/p/1005.update", 1005},                     // 11
      {L"http://h/p/Tarvek1006.exe", 0},                     // 14: no rule
      {L"http://h/p/patch1006.exe", 1006},                   // 13: first four of the last eight
      {L"http://h/p/tarve1007.patch", 1007},                 // 15: last four of the first nine
      {L"http://h/p/tarve1008.update", 1008},                // 16
      {L"http://h/p/1005.ex", 0},                            // 7: other lengths give 0
      {L"http://h/p/", 0},                                   // empty name
      {L"http://h/p/1000.exe", 1000},                        // below the range
      {L"http://h/p/1001.exe", 1001},
      {L"http://h/p/9998.exe", 9998},
      {L"http://h/p/9999.exe", 1000},                        // above the range
      {L"http://h/p/12ab.exe", 1000},                        // leading digits only: 12
      {L"http://h/p/abcd.exe", 1000},                        // no digits: 0
      {L"http://h/p/10a5.exe", 1000},
      {L"http://h/dir/1003.exe/1004.exe", 1004},             // behind the last "/"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PatchVersionFromUrl(c.url), c.version) << std::string(c.url, c.url + wcslen(c.url));
  }
}

TEST(PatchVersion, TheFileNameRuleIsTheUrlRule) {
  EXPECT_EQ(PatchVersionFromFileName(L"1005.patch"), 1005);
  EXPECT_EQ(PatchVersionFromFileName(L"1005.exe"), 1005);
  EXPECT_EQ(PatchVersionFromFileName(L"patch1006.exe"), 1006);
  EXPECT_EQ(PatchFileName(L"http://h/a/b.exe"), L"b.exe");
  EXPECT_EQ(PatchFileName(L"b.exe"), L"b.exe");
}

}  // namespace
