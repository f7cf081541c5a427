/*
 * Table-driven checks of the skin value parsers. Colours need '#' and six or eight hex digits, and
 * six digits get an opaque alpha. Integer lists need exactly the requested count of
 * comma-separated numbers.
 */
#include <gtest/gtest.h>

#include "skin_values.h"

namespace {

using namespace DuiLib::skinvalues;

TEST(SkinValues, Colours) {
  const struct {
    const wchar_t* text;
    bool ok;
    uint32_t argb;
  } cases[] = {{L"#FF102030", true, 0xFF102030}, {L"#102030", true, 0xFF102030}, {L"#00abcdef", true, 0x00ABCDEF},
               {L"102030", false, 0},          {L"#1020", false, 0},          {L"#GG102030", false, 0},
               {L"", false, 0}};
  for (const auto& c : cases) {
    uint32_t argb = 0;
    EXPECT_EQ(c.ok, ParseColour(c.text, &argb)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.argb, argb) << c.text;
    }
  }
}

TEST(SkinValues, IntegerLists) {
  int v[4] = {};
  EXPECT_TRUE(ParseInts(L"1,2,-3,40", v, 4));
  EXPECT_EQ(-3, v[2]);
  EXPECT_EQ(40, v[3]);
  EXPECT_FALSE(ParseInts(L"1,2,3", v, 4));
  EXPECT_FALSE(ParseInts(L"1,2,3,4,5", v, 4));
  EXPECT_FALSE(ParseInts(L"1,,3,4", v, 4));
  // Text trailing a number fails the whole list.
  EXPECT_FALSE(ParseInts(L"800,572x", v, 2));
}

}  // namespace
