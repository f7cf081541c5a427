// The server and local lists: the grammar with four fields, the checks on
// names and ids, over-long lines, the difference and the written line.
#include "file_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using resdown::FileList;
using resdown::FileListRecord;
using resdown::OverlongLine;

// One record the grammar table expects. The loop below compares each field to the parsed record at
// the same index, so the order of a case's records matters.
struct Expect {
  std::string folder;
  std::string name;
  std::string bracketText;
  int64_t size;
  uint32_t checksum;
  int32_t id;
};

// One grammar case. It holds the input text, what to do with an over-long line, whether
// ParseFileList accepts, and the records left in the list. In a refused case these are the records
// read before the over-long line.
struct ListCase {
  const char* what;
  std::string text;
  OverlongLine overlong;
  bool accepted;
  std::vector<Expect> records;
  checklist::LeadByteTest leadByte = nullptr;  // the list's code page; null: single-byte
};

// Code page 936's lead bytes (what IsDBCSLeadByte answers under it).
bool LeadByte936(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Builds a line of exactly `length` bytes from name, "[", a run of 'x' and the 10-byte tail
// "][1][1][7]". For "b.pak" and 10239 the run is 10239 - 5 - 1 - 10 = 10223, and the total is 5 +
// 1 + 10223 + 10 = 10239. `length` must be at least name.size() + 11, or the size_t subtraction
// wraps.
std::string LineOfLength(const std::string& name, size_t length) {
  const std::string tail = "][1][1][7]";
  return name + "[" + std::string(length - name.size() - 1 - tail.size(), 'x') + tail;
}

// Each case parses into a fresh list. The case's trace names it when any check fails.
TEST(ResourceListGrammar, Table) {
  const std::vector<ListCase> cases = {
      {"a package line with its four fields",
       "a.pak[x][100][1f][3]\n", OverlongLine::kRefuseList, true, {{"", "a.pak", "x", 100, 0x1f, 3}}},
      {"0x in the checksum gives the same value",
       "a.pak[x][100][0x1f][3]\n", OverlongLine::kRefuseList, true, {{"", "a.pak", "x", 100, 0x1f, 3}}},
      {"'[' first and no '[': skipped; b.pak[x] reads zeros",
       "[x][1][1][1]\nnobrackets\nb.pak[x]\n", OverlongLine::kRefuseList, true, {{"", "b.pak", "x", 0, 0, 0}}},
      {"a field without its '[' reads empty (play's lists read the text before ']')",
       "a.pak[x]5][1f][3]\n", OverlongLine::kRefuseList, true, {{"", "a.pak", "x", 0, 0x1f, 3}}},
      {"folders by depth; not part of the record's name",
       "\\data\r\n \\sub\r\n  c.pak[t][1][2][5]\r\n\\etc\r\nd.pak[t][1][2][6]\r\n", OverlongLine::kRefuseList, true,
       {{"\\data\\sub", "c.pak", "t", 1, 2, 5}, {"", "d.pak", "t", 1, 2, 6}}},
      {"text after the fourth field is ignored",
       "a.pak[x][1][2][3][junk]\n", OverlongLine::kRefuseList, true, {{"", "a.pak", "x", 1, 2, 3}}},
      {"unsafe package names and negative ids are skipped",
       "..[x][1][1][1]\nsub\\a.pak[x][1][1][1]\nsub/a.pak[x][1][1][1]\nc:a[x][1][1][1]\nnul.pak[x][1][1][1]\n"
       "a.pak.[x][1][1][1]\nneg.pak[x][1][1][-1]\nbig.pak[x][1][1][2147483648]\nok.pak[x][1][1][0]\n",
       OverlongLine::kRefuseList, true, {{"", "ok.pak", "x", 1, 1, 0}}},
      {"an over-long server-list line refuses the list",
       "a.pak[x][1][1][1]\n" + LineOfLength("b.pak", 10240) + "\nc.pak[x][1][1][1]\n", OverlongLine::kRefuseList,
       false, {{"", "a.pak", "x", 1, 1, 1}}},
      {"an over-long local-list line is skipped, the others read",
       "a.pak[x][1][1][1]\n" + LineOfLength("b.pak", 10240) + "\nc.pak[x][1][1][1]\n", OverlongLine::kSkipLine, true,
       {{"", "a.pak", "x", 1, 1, 1}, {"", "c.pak", "x", 1, 1, 1}}},
      {"a line of 10239 bytes is read",
       LineOfLength("b.pak", 10239) + "\r\n", OverlongLine::kRefuseList, true,
       {{"", "b.pak", std::string(10239 - 5 - 1 - 10, 'x'), 1, 1, 7}}},
      {"a size or id field of 256 characters is over-long",
       "a.pak[x][" + std::string(256, '1') + "][1][1]\nb.pak[x][1][1][" + std::string(256, '0') + "]\nc.pak[x][1][1][1]\n",
       OverlongLine::kSkipLine, true, {{"", "c.pak", "x", 1, 1, 1}}},
      // Code page 936: \x96\x7c is U+6771 (trail '|'), \xd5\x5c U+8AA0 and
      // \x81\x5c U+4E57 (trail '\\').
      {"936: package names with trail bytes '|' and '\\' are whole characters",
       "\x96\x7c.pak[x][1][1][1]\n\xd5\x5c.pak[x][1][2][2]\n\x81\x5c\x96\x7c.pak[x][1][3][3]\n",
       OverlongLine::kRefuseList, true,
       {{"", "\x96\x7c.pak", "x", 1, 1, 1}, {"", "\xd5\x5c.pak", "x", 1, 2, 2},
        {"", "\x81\x5c\x96\x7c.pak", "x", 1, 3, 3}},
       LeadByte936},
      {"936: folders with such characters; a refused folder skips the lines under it",
       "\\\x96\x7c\r\n \\\xd5\x5c\r\n  a.pak[t][1][2][5]\r\n\\..\\x\r\n b.pak[t][1][2][6]\r\nc.pak[t][1][2][7]\r\n",
       OverlongLine::kRefuseList, true,
       {{"\\\x96\x7c\\\xd5\x5c", "a.pak", "t", 1, 2, 5}, {"", "c.pak", "t", 1, 2, 7}},
       LeadByte936},
      {"single-byte reading of the same names: refused",
       "\x96\x7c.pak[x][1][1][1]\n\xd5\x5c.pak[x][1][2][2]\n", OverlongLine::kRefuseList, true, {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileList list;
    // Acceptance and the records are checked separately. "an over-long server-list line refuses
    // the list" returns false yet still expects a.pak, the record read before the long line.
    EXPECT_EQ(c.accepted, resdown::ParseFileList(c.text, c.overlong, list, c.leadByte));
    // ASSERT returns from the whole test, so a count mismatch in one case stops every later case.
    // It also keeps the indexing below in range.
    ASSERT_EQ(c.records.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      // The index streamed after each check tells which record of the case failed.
      EXPECT_EQ(c.records[i].folder, list[i].folder) << i;
      EXPECT_EQ(c.records[i].name, list[i].name) << i;
      EXPECT_EQ(c.records[i].bracketText, list[i].bracketText) << i;
      EXPECT_EQ(c.records[i].size, list[i].size) << i;
      EXPECT_EQ(c.records[i].checksum, list[i].checksum) << i;
      EXPECT_EQ(c.records[i].id, list[i].id) << i;
      // None of these inputs give a record anything in spare.
      EXPECT_TRUE(list[i].spare.empty());
    }
  }
}

// Round trip: FormatLocalListLine writes the checksum in hex with "0x" (31 becomes 0x1f) and ends
// the line with "\r\n". ParseFileList reads the same bracket text, checksum and id back from it.
TEST(ResourceListGrammar, WrittenLineReadsBackTheSame) {
  FileListRecord record;
  record.name = "a.pak";
  record.bracketText = "x";
  record.size = 100;
  record.checksum = 31;
  record.id = 3;
  EXPECT_EQ("a.pak[x][100][0x1f][3]\r\n", resdown::FormatLocalListLine(record));
  FileList back;
  ASSERT_TRUE(resdown::ParseFileList(resdown::FormatLocalListLine(record), OverlongLine::kRefuseList, back));
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ("x", back[0].bracketText);
  EXPECT_EQ(31u, back[0].checksum);
  EXPECT_EQ(3, back[0].id);
}

// Only name, id and checksum are set. The diff cases below turn on these three alone.
FileListRecord Rec(const std::string& name, int32_t id, uint32_t checksum) {
  FileListRecord record;
  record.name = name;
  record.id = id;
  record.checksum = checksum;
  return record;
}

// Renders each record as "name:id", so order and identity compare as plain strings.
std::vector<std::string> Describe(const FileList& list) {
  std::vector<std::string> out;
  for (const FileListRecord& r : list) out.push_back(r.name + ":" + std::to_string(r.id));
  return out;
}

// Each case gives the server list, the local list before the diff, the expected difference and
// what the local list holds afterwards. From the cases: same id with another checksum, or a
// smaller local id, fetches and drops the local record. A larger local id fetches nothing, even
// with another checksum.
TEST(ResourceListDiff, Table) {
  struct DiffCase {
    const char* what;
    FileList server;
    FileList local;
    std::vector<std::string> diff;
    std::vector<std::string> localAfter;
  };
  const std::vector<DiffCase> cases = {
      {"empty local list: the whole server list, in its order",
       {Rec("b", 2, 1), Rec("a", 1, 1)}, {}, {"b:2", "a:1"}, {}},
      {"same id, other checksum: fetched, the local record leaves",
       {Rec("a.pak", 3, 0x20)}, {Rec("a.pak", 3, 0x1f), Rec("z", 1, 1)}, {"a.pak:3"}, {"z:1"}},
      {"local id larger, checksum differs: nothing",
       {Rec("a.pak", 3, 0x20)}, {Rec("a.pak", 4, 0x1f)}, {}, {"a.pak:4"}},
      {"local id smaller: fetched", {Rec("a.pak", 5, 1)}, {Rec("a.pak", 4, 1)}, {"a.pak:5"}, {}},
      {"same id and checksum: nothing; unknown name: fetched",
       {Rec("a", 1, 1), Rec("n", 2, 2)}, {Rec("a", 1, 1)}, {"n:2"}, {"a:1"}},
      {"a name listed twice locally: the first is compared, then the next",
       {Rec("a", 5, 1), Rec("a", 6, 1)}, {Rec("a", 4, 1), Rec("a", 3, 1), Rec("b", 1, 1)}, {"a:5", "a:6"}, {"b:1"}},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    // DiffFileLists changes the local list, so it works on a copy of the const case's list.
    FileList local = c.local;
    FileList diff;
    resdown::DiffFileLists(c.server, local, diff);
    EXPECT_EQ(c.diff, Describe(diff));
    EXPECT_EQ(c.localAfter, Describe(local));
  }
}

// By the expected order, SortLocalList puts ids in descending order (3, 2, 1) and
// SortDifferenceList in ascending order (1, 2, 3).
TEST(ResourceListDiff, SortsAndLookup) {
  FileList local = {Rec("a", 1, 0), Rec("a", 3, 0), Rec("b", 2, 0)};
  resdown::SortLocalList(local);
  EXPECT_EQ((std::vector<std::string>{"a:3", "b:2", "a:1"}), Describe(local));
  FileList diff = local;
  resdown::SortDifferenceList(diff);
  EXPECT_EQ((std::vector<std::string>{"a:1", "b:2", "a:3"}), Describe(diff));
  // FindByName returns the first record of that name in list order. After the ascending sort that
  // is a:1. It returns null for a name that is absent.
  ASSERT_NE(nullptr, resdown::FindByName(diff, "a"));
  EXPECT_EQ(1, resdown::FindByName(diff, "a")->id);
  EXPECT_EQ(nullptr, resdown::FindByName(diff, "c"));
  // local[0] is a:3 after the descending sort, so the package file name is the id, a dash and the
  // name: "3-a".
  EXPECT_EQ("3-a", resdown::PackageFileName(local[0]));
}

}  // namespace
