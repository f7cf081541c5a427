/*
 * Checks copies into fixed arrays: CopyInto takes a whole text with its terminator or refuses and
 * leaves the array as it was, for narrow and wide characters; CopyText cuts the text to fit and
 * keeps the terminator.
 */
#include "base/bounded_copy.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(BoundedCopy, CopyIntoTakesWholeTextsOrNothing) {
  char field[8] = "old";
  EXPECT_TRUE(base::CopyInto<char>(field, "1234567"));
  EXPECT_STREQ("1234567", field);
  // Eight characters and a terminator need nine slots, but the field has eight.
  EXPECT_FALSE(base::CopyInto<char>(field, "12345678"));
  EXPECT_STREQ("1234567", field) << "a refused copy leaves the field as it was";
  EXPECT_TRUE(base::CopyInto<char>(field, ""));
  EXPECT_STREQ("", field);
  wchar_t wide[4] = {};
  EXPECT_TRUE(base::CopyInto<wchar_t>(wide, std::wstring(L"abc")));
  EXPECT_EQ(std::wstring(L"abc"), wide);
  EXPECT_FALSE(base::CopyInto<wchar_t>(wide, std::wstring(L"abcd")));
}

TEST(BoundedCopy, CopyTextCutsToTheField) {
  char field[4];
  base::CopyText(field, "abcdef");
  EXPECT_STREQ("abc", field);
  base::CopyText(field, "");
  EXPECT_STREQ("", field);
}

}  // namespace
