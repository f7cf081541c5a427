// The answer forms, the address rule, version counting and the search table.
#include <gtest/gtest.h>

#include <limits>

#include "launcher/patch/patch_answer.h"
#include "launcher/patch/patch_versions.h"

namespace launcher {
namespace {

struct AnswerCase {
  const wchar_t* answer;
  int code;
  const wchar_t* url;  // the out-parameter afterwards ("<kept>" when untouched)
};

// An UPDATE found anywhere, even after READY or a prefix, gives an http URL of its host and parts
// joined by "/" with one trailing line end dropped. READY and FAIL keep the whole text, and READY
// wins over FAIL.
TEST(PatchAnswer, EachFormGivesItsCodeAndText) {
  const AnswerCase cases[] = {
      {L"UPDATE 127.0.0.1 p q 1005.exe", kPatchUpdate, L"http://127.0.0.1/p/q/1005.exe"},
      {L"UPDATE host.example:8080 1005.exe", kPatchUpdate, L"http://host.example:8080/1005.exe"},
      {L"UPDATE my-host a_b c~d 1005.exe\r\n", kPatchUpdate, L"http://my-host/a_b/c~d/1005.exe"},
      {L"UPDATE h p 1005.exe\n", kPatchUpdate, L"http://h/p/1005.exe"},
      {L"READY UPDATE h p 1005.exe", kPatchUpdate, L"http://h/p/1005.exe"},
      {L"xxUPDATE h 1005.exe", kPatchUpdate, L"http://h/1005.exe"},
      {L"READY", kPatchReady, L"READY"},
      {L"the version is READY\r\n", kPatchReady, L"the version is READY\r\n"},
      {L"FAIL", kPatchFail, L"FAIL"},
      {L"READY FAIL", kPatchReady, L"READY FAIL"},
      {L"nothing known", kPatchNoAnswer, L"<kept>"},
      {L"", kPatchNoAnswer, L"<kept>"},
  };
  for (const AnswerCase& c : cases) {
    // A sentinel that shows whether the classifier wrote the out-parameter at all.
    std::wstring url = L"<kept>";
    EXPECT_EQ(ClassifyPatchAnswer(c.answer, &url), c.code) << c.answer;
    EXPECT_EQ(url, c.url) << c.answer;
  }
}

// An UPDATE answer that is not a host, path parts and a file name separated
// by single blanks is no usable answer: before, every blank became "/" and a
// line end passed into the download list as a second URL.
TEST(PatchAnswer, AnUpdateOfAnyOtherFormIsNoAnswer) {
  const wchar_t* cases[] = {
      L"UPDATE h p 1005.exe\r\nhttp://evil/x.exe",
      L"UPDATE h p 1005.exe\r\n\r\n",
      L"UPDATE h  p 1005.exe",
      L"UPDATE h p 1005.exe ",
      L"UPDATE  h 1005.exe",
      L"UPDATE h",
      L"UPDATE ",
      L"UPDATE",
      L"UPDATE\th 1005.exe",
      L"UPDATE h .. 1005.exe",
      L"UPDATE h . 1005.exe",
      L"UPDATE h p ..",
      L"UPDATE h p/q 1005.exe",
      L"UPDATE h p\\q 1005.exe",
      L"UPDATE h?x=1 1005.exe",
      L"UPDATE user@h 1005.exe",
      L"UPDATE h:0 1005.exe",
      L"UPDATE h:65536 1005.exe",
      L"UPDATE h: 1005.exe",
      L"UPDATE h:80:81 1005.exe",
      L"UPDATE h p%20 1005.exe",
      L"UPDATE h p 1005.ex\u00e9",
  };
  // Every malformed UPDATE gives no answer and leaves the URL untouched, so no part of it can
  // reach the download list.
  for (const wchar_t* answer : cases) {
    std::wstring url = L"<kept>";
    EXPECT_EQ(ClassifyPatchAnswer(answer, &url), kPatchNoAnswer) << testing::PrintToString(std::wstring(answer));
    EXPECT_EQ(url, L"<kept>");
  }
}

// Only four decimal parts of 0 to 255 pass, with no hex, extra zeros, extra dots or blanks; names
// such as localhost and a null pointer are refused.
TEST(PatchAnswer, OnlyDottedAddressesAreAsked) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"10.1.2.3", true},
      {"localhost", false}, {"patch.example", false}, {"127.1", false}, {"127.0.0.1.", false},
      {"127.0.0.256", false}, {"1.2.3.4.5", false}, {"0x7f.0.0.1", false}, {"", false},
      {"127.0.0.0001", false}, {" 127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDottedIPv4(c.first), c.second) << c.first;
  EXPECT_FALSE(IsDottedIPv4(nullptr));
}

// Only the last four digits matter: 14003 ends in 4003 and is skipped, while 13005 counts.
TEST(PatchVersions, VersionsWithAFourInTheLastFourDigitsDoNotCount) {
  const std::pair<int, bool> cases[] = {{1001, true}, {1004, false}, {1040, false}, {1049, false}, {1050, true},
                                        {1400, false}, {1499, false}, {4000, false}, {4999, false}, {5000, true},
                                        {14003, false}, {13005, true}, {9998, true}};
  for (const auto& c : cases) EXPECT_EQ(IsCountingVersion(c.first), c.second) << c.first;
  EXPECT_EQ(PatchCount(1001, 1008), 6);  // 1004 skipped
  EXPECT_EQ(PatchCount(1008, 1008), 0);
  EXPECT_EQ(PatchCount(1009, 1001), 0);
  EXPECT_EQ(PatchCount(1039, 1051), 2);  // 1039, 1050
}

// Against counting one by one over ranges that cross blocks of the last four
// digits and zero; far ranges (a damaged version.dat) are answered at once.
TEST(PatchVersions, PatchCountOfAnyTwoNumbers) {
  // Reference count: tests each version one by one, slow but plainly right.
  const auto countOneByOne = [](int from, int to) {
    int count = 0;
    for (int v = from; v < to; ++v) count += IsCountingVersion(v) ? 1 : 0;
    return count;
  };
  // Edges cross zero, block borders such as 9999/10000 and 14999/15000, and a value whose last
  // four digits hold several 4s.
  const int edges[] = {-10005, -1, 0, 1, 3999, 4000, 5000, 9999, 10000, 14003, 14999, 15000, 24445, 40000};
  for (int from : edges) {
    for (int to : edges) ASSERT_EQ(PatchCount(from, to), countOneByOne(from, to)) << from << " to " << to;
  }
  // 2000000000 / 10000 gives 200000 whole blocks, each with 6561 counting versions.
  EXPECT_EQ(PatchCount(0, 2000000000), 200000 * 6561);  // 9^4 of every 10000
  // Every negative version counts, so the 2000000000 below zero add on in full.
  EXPECT_EQ(PatchCount(-2000000000, 1005), 2000000000 + PatchCount(0, 1005));
  // The full int range overflows int and is clamped to its maximum.
  EXPECT_EQ(PatchCount(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
            std::numeric_limits<int>::max());
}

// 1039 + 1 is 1040, which lies in 1040 to 1049 and jumps by 10 to 1050; 3999 + 1 is 4000, which
// jumps by 1000 to 5000.
TEST(PatchVersions, SearchTableSkipsTheSameNumbers) {
  const auto a = BuildSearchTable(1038);
  EXPECT_EQ(a[0], 1038);
  EXPECT_EQ(a[1], 1039);
  EXPECT_EQ(a[2], 1050);
  EXPECT_EQ(a[3], 1051);
  const auto b = BuildSearchTable(3999);
  EXPECT_EQ(b[1], 5000);
  // Each neighbouring pair is exactly one counting version apart, so the table lists the counting
  // versions in order.
  for (int i = 1; i < kSearchTableSize; ++i) {
    ASSERT_TRUE(IsCountingVersion(a[i])) << a[i];
    ASSERT_EQ(PatchCount(a[i - 1], a[i]), 1) << i;
  }
}

}  // namespace
}  // namespace launcher
