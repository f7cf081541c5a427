/*
 * These tests turn download URLs into local file names. Under kBaseUrl the rule strips an accepted
 * base and joins the rest of the path with '-'; under kLastSlash it keeps the text after the last
 * slash. Under both rules, names the Windows file system would misread are refused. ExpectNames
 * runs each case through LocalNameFor and checks that a refusal also empties the output. The last
 * test drives the process-wide base setting whose accepted list callers pass in as bases.
 */
#include "naming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/base_url.h"

namespace {

using down::NamingRule;

struct NameCase {
  const char* url;
  const char* expected;  // nullptr: refused
};

// The name starts as "stale" so that a refusal must visibly clear it rather than leave the old
// text.
void ExpectNames(NamingRule rule, const std::vector<std::wstring>& bases, const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    std::string name = "stale";
    const bool accepted = down::LocalNameFor(c.url, rule, bases, &name);
    if (c.expected) {
      EXPECT_TRUE(accepted) << c.url;
      EXPECT_EQ(name, c.expected) << c.url;
    } else {
      EXPECT_FALSE(accepted) << c.url << " named " << name;
      EXPECT_EQ(name, "") << c.url;
    }
  }
}

// The base is stripped and each remaining slash becomes '-': "0/sub/x.dat" gives "0-sub-x.dat".
// The base must be at the start of the URL, must end at a slash, and must leave a name that is
// neither "." nor ".."; backslashes, colons, wildcards, quotes, angle brackets, pipes, control
// bytes and a trailing dot or space are refused.
TEST(LocalName, UnderOneBase) {
  ExpectNames(NamingRule::kBaseUrl, {L"http://h/pkg"},
              {
                  {"http://h/pkg/0/a.7z", "0-a.7z"},
                  {"http://h/pkg/3/pack.7z", "3-pack.7z"},
                  {"http://h/pkg/a.7z", "a.7z"},
                  {"http://h/pkg/0/sub/x.dat", "0-sub-x.dat"},
                  {"http://h/pkg/../a", "..-a"},  // one name inside the folder: harmless
                  {"http://other/pkg/0/a.7z", nullptr},
                  {"http://h/pkgX/0/a.7z", nullptr},                   // base ends inside a name
                  {"http://evil/x?u=http://h/pkg/0/a.7z", nullptr},   // base only inside the URL
                  {"http://h/pkg", nullptr},
                  {"http://h/pkg/", nullptr},
                  {"http://h/pkg/..", nullptr},
                  {"http://h/pkg/.", nullptr},
                  {"http://h/pkg/0\\..\\..\\evil.exe", nullptr},  // backslash left after the rule
                  {"http://h/pkg/C:evil", nullptr},
                  {"http://h/pkg/a?x=1", nullptr},
                  {"http://h/pkg/a*b", nullptr},
                  {"http://h/pkg/a\"b", nullptr},
                  {"http://h/pkg/a<b>", nullptr},
                  {"http://h/pkg/a|b", nullptr},
                  {"http://h/pkg/a\x01" "b", nullptr},
                  {"http://h/pkg/a\tb", nullptr},
                  {"http://h/pkg/a\x7f", nullptr},
                  {"http://h/pkg/a.", nullptr},
                  {"http://h/pkg/a ", nullptr},
              });
}

// The extra slash in "pkg//0" is skipped, so it yields the same name as a single slash.
TEST(LocalName, BaseWithTrailingSlash) {
  ExpectNames(NamingRule::kBaseUrl, {L"http://h/pkg/"},
              {
                  {"http://h/pkg/0/a.7z", "0-a.7z"},
                  {"http://h/pkg//0/a.7z", "0-a.7z"},  // base + one separator + entry
                  {"http://h/pkg/", nullptr},
              });
}

// Device names are refused in any case, with any extension, with a space before the dot, and in
// the "conin$" form, but only as the whole name. "0-con", COM0 and COM10 pass. The bytes \xB9,
// \xB2 and \xB3 count as port digits; \xBC does not.
TEST(LocalName, ReservedDeviceNamesRefusedInAnyCaseAndWithExtension) {
  ExpectNames(NamingRule::kBaseUrl, {L"http://h/p"},
              {
                  {"http://h/p/CON", nullptr},       {"http://h/p/con.7z", nullptr},  {"http://h/p/Prn.txt", nullptr},
                  {"http://h/p/aux", nullptr},       {"http://h/p/NUL.tar.gz", nullptr},
                  {"http://h/p/nul .txt", nullptr},  {"http://h/p/COM1", nullptr},    {"http://h/p/com9.dat", nullptr},
                  {"http://h/p/LPT1", nullptr},      {"http://h/p/lPt9.x", nullptr},  {"http://h/p/conin$", nullptr},
                  {"http://h/p/0/con", "0-con"},     {"http://h/p/COM10", "COM10"},   {"http://h/p/COM0", "COM0"},
                  {"http://h/p/console", "console"}, {"http://h/p/nul_", "nul_"},     {"http://h/p/LPT", "LPT"},
                  // Superscript one, two and three in the ANSI code page (1252) are port numbers too.
                  {"http://h/p/COM\xB9", nullptr},    {"http://h/p/lpt\xB2.txt", nullptr},
                  {"http://h/p/Com\xB3.7z", nullptr}, {"http://h/p/COM\xBC", "COM\xBC"},
              });
}

// Neither an empty base nor an empty list matches anything, so no URL is named.
TEST(LocalName, EmptyBaseRefusesEverything) {
  ExpectNames(NamingRule::kBaseUrl, {L""}, {{"http://h/p/a.7z", nullptr}, {"/a.7z", nullptr}});
  ExpectNames(NamingRule::kBaseUrl, {}, {{"http://h/p/a.7z", nullptr}});
}

TEST(LocalName, EitherOfTwoBases) {
  ExpectNames(NamingRule::kBaseUrl, {L"http://cdn:81/d", L"http://dl/files/d"},
              {
                  {"http://cdn:81/d/0/a.7z", "0-a.7z"},
                  {"http://dl/files/d/1/b.7z", "1-b.7z"},
                  {"http://dl/d/1/b.7z", nullptr},
              });
  // A URL under both a base and a deeper base is named under the deeper one.
  ExpectNames(NamingRule::kBaseUrl, {L"http://h", L"http://h/pkg"}, {{"http://h/pkg/0/a.7z", "0-a.7z"}});
  ExpectNames(NamingRule::kBaseUrl, {L"http://h/pkg", L"http://h"}, {{"http://h/pkg/0/a.7z", "0-a.7z"}});
}

TEST(LocalName, BehindTheLastSlash) {
  // The last-slash rule ignores the bases, but it applies the same refusals to the name it takes.
  ExpectNames(NamingRule::kLastSlash, {L"http://ignored"},
              {
                  {"http://h/dir/file.7z", "file.7z"},
                  {"http://h/patch.exe", "patch.exe"},
                  {"file.7z", nullptr},  // no slash
                  {"http://h/dir/", nullptr},
                  {"http://h/dir/a\\..\\..\\b", nullptr},
                  {"http://h/dir/..", nullptr},
                  {"http://h/dir/aux.7z", nullptr},
                  {"http://h/dir/f?v=1", nullptr},
              });
}

TEST(LocalName, LengthLimits) {
  const std::string base = "http://h/p/";
  const std::string longest(255, 'n');
  // A name of 255 bytes is kept and one of 256 is refused; the last-slash rule refuses it too.
  ExpectNames(NamingRule::kBaseUrl, {L"http://h/p"},
              {{(base + longest).c_str(), longest.c_str()}, {(base + longest + "n").c_str(), nullptr}});
  ExpectNames(NamingRule::kLastSlash, {}, {{(base + longest + "n").c_str(), nullptr}});

  // A name that does not fit the 1024-byte buffer is refused, not cut.
  char out[down::kLocalNameMax];
  const std::string huge = base + std::string(down::kLocalNameMax, 'x');
  // The name would need more than kLocalNameMax bytes, so -1 comes back and out is left empty.
  EXPECT_EQ(down::MakeLocalName(huge.c_str(), L"http://h/p", out), -1);
  EXPECT_STREQ(out, "");
}

TEST(MakeLocalName, ReturnsTheBasePositionOrMinusOne) {
  char out[down::kLocalNameMax] = "stale";
  // 0 is where the base starts in the URL; a base found only further in gives -1 and clears out,
  // and a null URL gives -1.
  EXPECT_EQ(down::MakeLocalName("http://h/p/7/x.7z", L"http://h/p", out), 0);
  EXPECT_STREQ(out, "7-x.7z");
  EXPECT_EQ(down::MakeLocalName("http://z/http://h/p/7/x.7z", L"http://h/p", out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(down::MakeLocalName(nullptr, L"http://h/p", out), -1);
}

TEST(BaseUrl, SettingAndAcceptedBases) {
  using Bases = std::vector<std::wstring>;
  // The base and the accepted list live in the process, not in an object, so every later call sees
  // whatever base this test set last. SetBaseUrl resets the list to the new base alone, and
  // AddAcceptedBaseUrl ignores duplicates and empty text.
  ASSERT_TRUE(down::SetBaseUrl(L"http://a/d"));
  EXPECT_EQ(down::GetBaseUrl(), L"http://a/d");
  EXPECT_EQ(down::AcceptedBaseUrls(), Bases{L"http://a/d"});

  down::AddAcceptedBaseUrl(L"http://b/d");
  down::AddAcceptedBaseUrl(L"http://b/d");  // once is enough
  down::AddAcceptedBaseUrl(L"http://a/d");
  down::AddAcceptedBaseUrl(L"");
  EXPECT_EQ(down::AcceptedBaseUrls(), (Bases{L"http://a/d", L"http://b/d"}));

  // The next list starts from its own base alone.
  ASSERT_TRUE(down::SetBaseUrl(L"http://c/d"));
  EXPECT_EQ(down::AcceptedBaseUrls(), Bases{L"http://c/d"});

  // A base one character over kBaseUrlMax is refused and keeps the old base; exactly kBaseUrlMax
  // is accepted.
  EXPECT_FALSE(down::SetBaseUrl(std::wstring(down::kBaseUrlMax + 1, L'x')));
  EXPECT_EQ(down::GetBaseUrl(), L"http://c/d");
  EXPECT_TRUE(down::SetBaseUrl(std::wstring(down::kBaseUrlMax, L'x')));

  // An empty base leaves the accepted list empty, so under kBaseUrl every URL is refused.
  ASSERT_TRUE(down::SetBaseUrl(L""));
  EXPECT_TRUE(down::AcceptedBaseUrls().empty());
}

}  // namespace
