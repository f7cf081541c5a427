/*
 * Tests the check-list parser in two ways. The table tests feed each GrammarCase whole to
 * ParseText, with the case's lead-byte test, then compare the accept flag and each emitted
 * FileLine in order. The other tests drive TextReader directly. They push one list in two chunks
 * at every cut point, collect the file lines skipped for length through a plain report function
 * that fills a global vector, and check that the first two bracket fields are kept.
 */
#include "checklist/check_list_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using checklist::FileLine;

// Expected values for one FileLine. Cases list them in the order the parser emits them.
struct Expect {
  std::string directory;
  std::string name;
  // The fourth bracket field read as hex, with or without 0x. Empty or junk gives 0, and too many
  // digits gives 0xffffffff.
  uint32_t hash;
  std::string package;
  // The fifth bracket field read as a signed decimal; it is 0 when the field is empty or absent.
  int32_t number;
};

// One table row: the list text, the expected accept flag and the file lines that must reach the
// callback.
struct GrammarCase {
  const char* what;
  std::string text;
  bool accepted;  // false: the list as a whole is refused
  // Holds the lines emitted before a refusal as well. The 10240-byte case expects "a" even though
  // the list is refused.
  std::vector<Expect> files;
  checklist::LeadByteTest leadByte = nullptr;  // the list's code page; null: single-byte
};

// Code page 936's lead bytes (what IsDBCSLeadByte answers under it).
bool LeadByte936(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Builds the long names, directories and digit runs that the length limits need.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// "<name>[xxx...][1][1][p.7z][1]" of exactly length bytes.
std::string FileLineOfLength(const std::string& name, size_t length) {
  // The fields after the name's first bracket, 16 bytes in all.
  const std::string tail = "][1][1][p.7z][1]";
  // The x run fills the line to length. For name "a" and length 100 that is 100-1-1-16 = 82 x's,
  // so the line is 1+1+82+16 = 100 bytes.
  return name + "[" + Repeat('x', length - name.size() - 1 - tail.size()) + tail;
}

// Directory "\\<200 d>\\" (202 bytes): a name of 57 bytes fits a path, 58 do
// not; a deeper directory over the limit hides its file lines, and the cuts
// of shallower lines fit again.
const std::string kTooDeepList = "\\" + Repeat('d', 200) + "\\\n" +
                                 "  " + Repeat('n', 57) + "[x][1][1][p.7z][1]\n" +
                                 "  " + Repeat('n', 58) + "[x][1][2][p.7z][1]\n" +
                                 "     \\" + Repeat('e', 100) + "\\\n" +
                                 "      f.bin[x][1][3][p.7z][1]\n" +
                                 " g.bin[x][1][4][p.7z][1]\n" +
                                 " \\h\\\n" +
                                 "          h.bin[x][1][5][p.7z][1]\n";

// Builds the table on the first call only (a function-local static), so cases built from Repeat
// and kTooDeepList are made once.
const std::vector<GrammarCase>& GrammarCases() {
  // Depth is the count of leading blanks. A line at depth n sees the directory cut before its
  // (n+1)th backslash, and a directory line then appends its own text. For example, "\a\" then "
  // \b\" keeps "\a" and appends "\b\", giving "\a\b\". A depth-2 file line under "\a\" finds no
  // third backslash and sees "\a\" whole.
  static const std::vector<GrammarCase> cases = {
      {"worked example: depth cuts of directory and file lines",
       "\\a\\\n  f1.bin[x][1][11][p.7z][1]\n \\b\\\n   f2.bin[x][1][22][p.7z][1]\n",
       true,
       {{"\\a\\", "f1.bin", 0x11, "p.7z", 1}, {"\\a\\b\\", "f2.bin", 0x22, "p.7z", 1}}},
      {"a depth-0 directory line replaces the whole directory",
       "\\a\\b\\\n\\c\\\n  f.bin[x][1][1][p.7z][3]\n",
       true,
       {{"\\c\\", "f.bin", 1, "p.7z", 3}}},
      {"depth 2 keeps two parts of the directory",
       "\\a\\b\\c\\\n  \\d\\\nf.bin[x][1][1][p.7z][3]\n  g.bin[x][1][2][p.7z][3]\n    h.bin[x][1][3][p.7z][3]\n",
       true,
       {{"", "f.bin", 1, "p.7z", 3}, {"\\a\\b", "g.bin", 2, "p.7z", 3}, {"\\a\\b\\d\\", "h.bin", 3, "p.7z", 3}}},
      {"a file line at depth 1 sees the directory cut before its second backslash",
       "\\a\\b\\\n f.bin[x][1][1][p.7z][3]\n",
       true,
       {{"\\a", "f.bin", 1, "p.7z", 3}}},
      {"a file line does not change the directory",
       "\\a\\\n  f.bin[x][1][1][p.7z][3]\n  g.bin[x][1][2][p.7z][3]\n",
       true,
       {{"\\a\\", "f.bin", 1, "p.7z", 3}, {"\\a\\", "g.bin", 2, "p.7z", 3}}},
      {"CRLF line ends and trimmed directory text",
       "\\a\\ \t\r\n\r\n  f.bin[x][1][ff][p.7z][2]\r\n",
       true,
       {{"\\a\\", "f.bin", 0xff, "p.7z", 2}}},
      {"'[' missing or first: skipped; blanks before '[': empty name",
       "nobracket\n[x][1][1][p.7z][1]\n   [x][1][5][p.7z][4]\n",
       true,
       {{"", "", 5, "p.7z", 4}}},
      {"name trimmed of blanks and tabs",
       "  \t name.bin \t[x][1][7][p.7z][1]\n",
       true,
       {{"", "name.bin", 7, "p.7z", 1}}},
      {"hash with and without 0x in either case, with blanks, empty, junk, too large",
       "a[x][1][0x1A2b][p.7z][1]\nb[x][1][0X1A2B][p.7z][1]\nc[x][1][1a2b][p.7z][1]\n"
       "d[x][1][ \t0xff][p.7z][1]\ne[x][1][][p.7z][1]\nf[x][1][zz][p.7z][1]\n"
       "g[x][1][123456789][p.7z][1]\nh[x][1][0x12g4][p.7z][1]\n",
       true,
       {{"", "a", 0x1a2b, "p.7z", 1},
        {"", "b", 0x1a2b, "p.7z", 1},
        {"", "c", 0x1a2b, "p.7z", 1},
        {"", "d", 0xff, "p.7z", 1},
        {"", "e", 0, "p.7z", 1},
        {"", "f", 0, "p.7z", 1},
        {"", "g", 0xffffffffu, "p.7z", 1},
        {"", "h", 0x12, "p.7z", 1}}},
      {"package number: blanks and sign accepted, digits up to the first other character",
       "a[x][1][1][p.7z][ +12]\nb[x][1][1][p.7z][7x]\nc[x][1][1][p.7z][]\n",
       true,
       {{"", "a", 1, "p.7z", 12}, {"", "b", 1, "p.7z", 7}, {"", "c", 1, "p.7z", 0}}},
      {"fields are taken between the next '[' and ']'; a ']' before '[' gives an empty field",
       "a[x][1]junk[ab][p.7z][5]\nb[x]][cd][p.7z][6]\n",
       true,
       {{"", "a", 0xab, "p.7z", 5}, {"", "b", 0xcd, "p.7z", 6}}},
      {"four fields: number 0; fewer: no package name, skipped",
       "a[x][1][1][p.7z]\nb[x][1][1]\n",
       true,
       {{"", "a", 1, "p.7z", 0}}},
      {"unsafe directory lines are skipped with the lines under them, never homed elsewhere",
       "\\ok\\\n\\..\\up\\\n  a[x][1][1][p.7z][1]\n\\c:\\win\\\n  b[x][1][1][p.7z][1]\n\\a\\..\\..\\\n"
       "  c[x][1][1][p.7z][1]\n\\a\\\x01\\\n  d[x][1][1][p.7z][1]\n",
       true,
       {}},
      {"a directory under a refused one is refused; a line beside it is read again",
       "\\ok\\\n \\bad|\\\n  \\sub\\\n   a[x][1][1][p.7z][1]\n  b[x][1][2][p.7z][1]\n"
       " c[x][1][3][p.7z][1]\n \\next\\\n   d[x][1][4][p.7z][1]\ne[x][1][5][p.7z][1]\n",
       true,
       {{"\\ok", "c", 3, "p.7z", 1}, {"\\ok\\next\\", "d", 4, "p.7z", 1}, {"", "e", 5, "p.7z", 1}}},
      // Code page 936: \x96\x7c is U+6771 (trail '|'), \xd5\x5c U+8AA0 and
      // \x81\x5c U+4E57 (trail '\\'), \x81\x5b U+4E55 (trail '[').
      {"936: folder lines whose trail bytes are '|' or '\\' are whole characters",
       "\\data\\\x96\x7c\\\n   g.txt[x][1][1][p.7z][1]\n\\data\\\xd5\x5c\\\n   h.txt[x][1][2][p.7z][2]\n",
       true,
       {{"\\data\\\x96\x7c\\", "g.txt", 1, "p.7z", 1}, {"\\data\\\xd5\x5c\\", "h.txt", 2, "p.7z", 2}},
       LeadByte936},
      {"936: file and package names with such characters are read whole",
       "\x96\x7c.dat[x][1][1][\x96\x7c.7z][1]\n\xd5\x5ch.txt[x][1][2][\xd5\x5c.7z][2]\n"
       "\x81\x5c.txt[x][1][3][\x81\x5c.7z][3]\na\x81\x5b.txt[x][1][4][p.7z][4]\n",
       true,
       {{"", "\x96\x7c.dat", 1, "\x96\x7c.7z", 1},
        {"", "\xd5\x5ch.txt", 2, "\xd5\x5c.7z", 2},
        {"", "\x81\x5c.txt", 3, "\x81\x5c.7z", 3},
        {"", "a\x81\x5b.txt", 4, "p.7z", 4}},
       LeadByte936},
      {"936: a refused folder line skips its file lines",
       "\\data\\\n\\data\\\x96\x7c\\..\\\n   g.txt[x][1][1][p.7z][1]\n    h.txt[x][1][2][p.7z][1]\n"
       "\\ok\\\n  i.txt[x][1][3][p.7z][1]\n",
       true,
       {{"\\ok\\", "i.txt", 3, "p.7z", 1}},
       LeadByte936},
      {"single-byte reading of the same folder lines: '|' refused, trail '\\' a separator",
       "\\data\\\x96\x7c\\\n   g.txt[x][1][1][p.7z][1]\n\\data\\\xd5\x5c\\\n   h.txt[x][1][2][p.7z][2]\n",
       true,
       {{"\\data\\\xd5\x5c", "h.txt", 2, "p.7z", 2}}},
      {"unsafe file names are skipped",
       "..\\x.dll[x][1][1][p.7z][1]\nsub\\..\\..\\y[x][1][1][p.7z][1]\nc:z[x][1][1][p.7z][1]\n"
       "/abs[x][1][1][p.7z][1]\nbad\x07name[x][1][1][p.7z][1]\nsub\\fine.bin[x][1][1][p.7z][1]\n",
       true,
       {{"", "sub\\fine.bin", 1, "p.7z", 1}}},
      {"unsafe package names and numbers are skipped",
       "a[x][1][1][..][1]\nb[x][1][1][sub\\p.7z][1]\nc[x][1][1][sub/p.7z][1]\nd[x][1][1][p:s][1]\n"
       "e[x][1][1][p.7z][-1]\nf[x][1][1][p.7z][2147483648]\ng[x][1][1][p.7z][2147483647]\n",
       true,
       {{"", "g", 1, "p.7z", 2147483647}}},
      {"device names are skipped, in any case, with any extension, in any component",
       "nul[x][1][1][p.7z][1]\nCOM1[x][1][1][p.7z][1]\nAUX[x][1][1][p.7z][1]\nNUL.bin[x][1][1][p.7z][1]\n"
       "CON[x][1][1][p.7z][1]\nlpt1[x][1][1][p.7z][1]\ncon.txt[x][1][1][p.7z][1]\nCONIN$[x][1][1][p.7z][1]\n"
       "conout$.x[x][1][1][p.7z][1]\nCOM\xb9[x][1][1][p.7z][1]\nsub\\prn.dat[x][1][1][p.7z][1]\n"
       "aux\\f[x][1][1][p.7z][1]\nh[x][1][1][Nul.7z][1]\ncom10[x][1][1][p.7z][1]\nconsole[x][1][1][p.7z][1]\n",
       true,
       {{"", "com10", 1, "p.7z", 1}, {"", "console", 1, "p.7z", 1}}},
      {"a name that Windows would shorten (trailing dot or blank) is skipped",
       "a.[x][1][1][p.7z][1]\nsub.\\b[x][1][1][p.7z][1]\nc[x][1][1][p.7z.][1]\nd.e[x][1][1][p.7z][1]\n",
       true,
       {{"", "d.e", 1, "p.7z", 1}}},
      {"a line of 10239 bytes (and its CR LF) is read",
       FileLineOfLength("a", 10239) + "\r\n",
       true,
       {{"", "a", 1, "p.7z", 1}}},
      {"a line of 10240 bytes refuses the list",
       FileLineOfLength("a", 100) + "\n" + FileLineOfLength("b", 10240) + "\n",
       false,
       {{"", "a", 1, "p.7z", 1}}},
      {"a package number field of 255 bytes is read",
       "a[x][1][1][p.7z][" + Repeat('0', 254) + "9]\n",
       true,
       {{"", "a", 1, "p.7z", 9}}},
      {"a number field of 256 bytes refuses the list",
       "a[x][" + Repeat('0', 256) + "][1][p.7z][1]\n",
       false,
       {}},
      {"file lines whose directory and name exceed 259 bytes are skipped; shallower cuts fit again",
       kTooDeepList,
       true,
       {{"\\" + Repeat('d', 200) + "\\", Repeat('n', 57), 1, "p.7z", 1},
        {"\\" + Repeat('d', 200), "g.bin", 4, "p.7z", 1},
        {"\\" + Repeat('d', 200) + "\\h\\", "h.bin", 5, "p.7z", 1}}},
      {"no line feed at the end, and a lone blank line",
       "   \n\\a\\\n  f[x][1][1][p.7z][1]",
       true,
       {{"\\a\\", "f", 1, "p.7z", 1}}},
  };
  // Returned by reference; the static lives until exit.
  return cases;
}

// Runs every row in one test body.
TEST(CheckListGrammar, Table) {
  for (const GrammarCase& c : GrammarCases()) {
    // Labels each failure with the row's description, since all rows share this one test.
    SCOPED_TRACE(c.what);
    std::vector<FileLine> got;
    // The lambda copies each emitted FileLine. A null leadByte reads the text as single-byte.
    const bool accepted =
        checklist::ParseText(c.text, [&got](const FileLine& line) { got.push_back(line); }, c.leadByte);
    EXPECT_EQ(c.accepted, accepted);
    // A count mismatch ends the whole test here, so the rows after it are not run.
    ASSERT_EQ(c.files.size(), got.size());
    // Checks the fields pairwise by index; the index is streamed into each failure message.
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.files[i].directory, got[i].directory) << i;
      EXPECT_EQ(c.files[i].name, got[i].name) << i;
      EXPECT_EQ(c.files[i].hash, got[i].hash) << i;
      EXPECT_EQ(c.files[i].package, got[i].packageName) << i;
      EXPECT_EQ(c.files[i].number, got[i].packageNumber) << i;
    }
  }
}

// The list arrives in chunks; a line split across chunks parses as one line.
TEST(CheckListGrammar, LinesSplitAcrossPushes) {
  // Uses CRLF ends and a 0x-prefixed hash, so a cut can fall between CR and LF or inside any
  // field.
  const std::string text = "\\dir\\\r\n  file.bin[x][1][0xBEEF][pack_en.7z][12]\r\n";
  // The cut runs through text.size() inclusive, so both the empty first push and the empty second
  // push are tried.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    // A fresh reader for each cut, so no partial line carries over between cuts.
    checklist::TextReader reader;
    std::vector<FileLine> got;
    auto onFile = [&got](const FileLine& line) { got.push_back(line); };
    ASSERT_TRUE(reader.Push(std::string_view(text).substr(0, cut), onFile));
    ASSERT_TRUE(reader.Push(std::string_view(text).substr(cut), onFile));
    // Finish follows the two pushes. All three calls must return true for this list.
    ASSERT_TRUE(reader.Finish(onFile));
    // Streaming the cut names the split point that failed.
    ASSERT_EQ(1u, got.size()) << cut;
    EXPECT_EQ("\\dir\\", got[0].directory);
    EXPECT_EQ("file.bin", got[0].name);
    EXPECT_EQ(0xBEEFu, got[0].hash);
    EXPECT_EQ(12, got[0].packageNumber);
  }
}

// Global because the reader's report hook is a plain function with no capture.
std::vector<std::string> g_reportedLines;

// Each view is copied into an owned string as it is reported.
void ReportLine(std::string_view line) { g_reportedLines.emplace_back(line); }

// The lines skipped for their length are handed to the reader's report.
TEST(CheckListGrammar, FileLinesTooLongForAPathAreReported) {
  // Emptied first, since the vector outlives each test.
  g_reportedLines.clear();
  // The reader built with the report hook, unlike the default reader in the split test.
  checklist::TextReader reader(ReportLine);
  int accepted = 0;
  auto onFile = [&accepted](const FileLine&) { ++accepted; };
  // The whole list goes in one push.
  ASSERT_TRUE(reader.Push(kTooDeepList, onFile));
  ASSERT_TRUE(reader.Finish(onFile));
  // The three accepted lines are the 57-n name, g.bin and h.bin, the same as the table's
  // kTooDeepList row.
  EXPECT_EQ(3, accepted);
  // Lines are reported as read, with their leading blanks and without the line feed. h.bin fits
  // its path and is not among them.
  const std::vector<std::string> expected = {"  " + Repeat('n', 58) + "[x][1][2][p.7z][1]",
                                             "      f.bin[x][1][3][p.7z][1]"};
  EXPECT_EQ(expected, g_reportedLines);
}

// Fields one and two are not covered by the table; this test checks them on their own.
TEST(CheckListGrammar, FieldOneAndTwoAreKept) {
  std::vector<FileLine> got;
  // The lead-byte argument is left out here.
  ASSERT_TRUE(checklist::ParseText("f[ some text ][-42][1][p.7z][1]\n",
                                   [&got](const FileLine& line) { got.push_back(line); }));
  ASSERT_EQ(1u, got.size());
  // Kept byte for byte with its blanks, unlike the name, which is trimmed.
  EXPECT_EQ(" some text ", got[0].field1);
  // Read as a signed decimal, so the minus sign is kept.
  EXPECT_EQ(-42, got[0].field2);
}

}  // namespace
