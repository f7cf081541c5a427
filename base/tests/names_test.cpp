/*
 * Checks the name rules with tables of cases. IsSafeRelativePath must give the same answer for
 * each name as wide text and as UTF-16, refusing empty, absolute or drive names, dot components,
 * reserved or control characters, trailing dots or blanks and device names in any component.
 * IsSafeSingleName takes one 8-bit component of at most kNameMax characters. HasControlBytes flags
 * tab, line ends and DEL but not high bytes.
 */
#include "base/names.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const wchar_t* name;
  // The expected result of IsSafeRelativePath for name.
  bool safe;
};

// Each case as wide text and as UTF-16 (the 7z item names' form).
template <size_t N>
void ExpectSafety(const NameCase (&cases)[N]) {
  for (const NameCase& c : cases) {
    const std::wstring wide(c.name);
    // The pointer difference from the array's start gives the failing row's index.
    EXPECT_EQ(c.safe, base::IsSafeRelativePath(std::wstring_view(wide))) << "case " << (&c - cases);
    // Each wchar_t is copied unchanged into a char16_t; every character in these cases fits one
    // 16-bit unit.
    const std::u16string utf16(wide.begin(), wide.end());
    EXPECT_EQ(c.safe, base::IsSafeRelativePath(std::u16string_view(utf16))) << "case " << (&c - cases);
  }
}

TEST(Names, RelativePathsTable) {
  const NameCase cases[] = {
      {L"a.txt", true},        {L"a/b/c.txt", true},    {L"a\\b", true},          {L"a//b", true},
      {L"..a/b", true},        {L"", false},            {L"../x", false},         {L"a/../x", false},
      {L"a/..", false},        {L"..\\x", false},       {L"/abs", false},         {L"\\abs", false},
      {L"c:x", false},         {L"a/b:c", false},       {L"a\x01", false},        {L"a\x7f", false},
      {L"a/./b", false},       {L"a/ ../b", false},     {L"a/.. /b", false},      {L"a/.../b", false},
      {L"a*b", false},         {L"a?b", false},         {L"a|b", false},          {L"a<b", false},
      {L"a>b", false},         {L"a\"b", false},
      // Windows drops a trailing dot or blank: the file made would not be the one named.
      {L"b..", false},         {L"a./b", false},        {L"a /b", false},         {L"a.b/c d", true},
  };
  ExpectSafety(cases);
}

TEST(Names, DeviceNamesInAnyCaseWithAnyExtensionInAnyComponent) {
  // COM and LPT count as devices with digits 1 to 9 or the superscripts one to three. COM0, COM10
  // and superscript four pass, and a blank before the extension still names the device.
  const NameCase cases[] = {
      {L"CON", false},       {L"con", false},        {L"Prn.txt", false},    {L"aux.a.b", false},
      {L"NUL", false},       {L"nul.bin", false},    {L"COM1", false},       {L"com9.log", false},
      {L"LPT1", false},      {L"lpt9", false},       {L"COM\u00b9", false},  {L"LPT\u00b2.x", false},
      {L"com\u00b3", false}, {L"CONIN$", false},     {L"conout$.txt", false}, {L"CON .txt", false},
      {L"dir/nul", false},   {L"aux/file", false},   {L"COM0", true},        {L"COM10", true},
      {L"LPT", true},        {L"console", true},     {L"nul_", true},        {L"xcon", true},
      {L"CONIN", true},      {L"COM\u00b4", true},   {L"dir/null.txt", true},
  };
  ExpectSafety(cases);
  // 8-bit text in code page 1252: 0xB9 is the superscript one.
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view("COM\xb9")));
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view("NUL.7z")));
}

TEST(Names, SingleNamesAndLength) {
  EXPECT_TRUE(base::IsSafeSingleName(std::string_view("pack.7z")));
  // A separator of either kind makes a single name fail.
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view("a/pack.7z")));
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view("a\\pack.7z")));
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view("")));
  // The length limit holds per component: kNameMax characters pass, one more fails, and two
  // longest components joined still pass.
  const std::string longest(base::kNameMax, 'n');
  EXPECT_TRUE(base::IsSafeSingleName(std::string_view(longest)));
  EXPECT_FALSE(base::IsSafeSingleName(std::string_view(longest + "n")));
  EXPECT_TRUE(base::IsSafeRelativePath(std::string_view(longest + "/" + longest)));
}

TEST(Names, ControlBytes) {
  EXPECT_FALSE(base::HasControlBytes("plain text \x80\xff"));
  EXPECT_TRUE(base::HasControlBytes("tab\there"));
  EXPECT_TRUE(base::HasControlBytes("del\x7f"));
  EXPECT_TRUE(base::HasControlBytes("line\r\n"));
  EXPECT_FALSE(base::HasControlBytes(""));
}

}  // namespace
