// The XML reader as the category files use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tinyxml_depth.h"
#include "xml/xml_reader.h"

namespace {

// Passes the string's own length, so a NUL inside the text still lies within the length handed to
// the reader; AnEmbeddedNulEndsTheText depends on this.
bool Parse(xml::Document& document, const std::string& text) { return document.Parse(text.data(), text.size()); }

// levels elements, each inside the one before: open, then close, repeated.
std::string Nested(size_t levels, const std::string& open = "<n>", const std::string& close = "</n>") {
  // The text is every opening tag followed by every closing tag; with the defaults, Nested(3)
  // gives the 21 characters "<n><n><n></n></n></n>".
  std::string text;
  // Reserves exactly the final size: levels times (open plus close), 3 × (3 + 4) = 21 in the
  // example.
  text.reserve(levels * (open.size() + close.size()));
  for (size_t i = 0; i < levels; ++i) text += open;
  for (size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// An absent attribute and an empty one differ: the absent one gives null, the empty one gives "".
// A null attribute name also gives null instead of failing.
TEST(XmlReader, AttributesAbsentEmptyOrValued) {
  xml::Document document;
  ASSERT_TRUE(Parse(document, "<Root Server=\"s1\" Port=\"\"><Deque Id=\"3\"/></Root>"));
  xml::Element root = document.FirstChild("Root");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.Name(), "Root");
  EXPECT_STREQ(root.Attribute("Server"), "s1");
  EXPECT_STREQ(root.Attribute("Port"), "");
  EXPECT_EQ(root.Attribute("Alias"), nullptr);
  EXPECT_EQ(root.Attribute(nullptr), nullptr);
  EXPECT_STREQ(root.FirstChild("Deque").Attribute("Id"), "3");
}

TEST(XmlReader, ChildrenInDocumentOrder) {
  xml::Document document;
  // The declaration, the comment and the text "text" are not elements. The unfiltered walk
  // therefore lists only the four elements, and Next("Deque") passes over Setup and Other.
  ASSERT_TRUE(Parse(document,
                    "<?xml version=\"1.0\"?><!-- c --><Root><Deque Id=\"1\"/>text<Setup/><Other/><Deque Id=\"2\"/>"
                    "</Root>"));
  std::vector<std::string> all, deques;
  for (xml::Element e = document.FirstChild("Root").FirstChild(); e; e = e.Next()) all.push_back(e.Name());
  for (xml::Element e = document.FirstChild("Root").FirstChild("Deque"); e; e = e.Next("Deque")) {
    deques.push_back(e.Attribute("Id"));
  }
  EXPECT_EQ(all, (std::vector<std::string>{"Deque", "Setup", "Other", "Deque"}));
  EXPECT_EQ(deques, (std::vector<std::string>{"1", "2"}));
  // Look-ups on nothing give nothing.
  xml::Element none = document.FirstChild("Missing");
  // An element from a failed look-up is false, and each of its accessors below returns null or an
  // empty element.
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.FirstChild());
  EXPECT_FALSE(none.Next());
  EXPECT_EQ(none.Attribute("Id"), nullptr);
  EXPECT_EQ(none.Text(), nullptr);
  EXPECT_EQ(none.Name(), nullptr);
}

// Text gives the element's text only when its first child is text; "child element first" gives
// null even though "1;" follows. Entities are resolved, other bytes pass through as they are, and
// a leading byte order mark does not stop the parse.
TEST(XmlReader, TextAndBytesUnconverted) {
  struct Case {
    const char* label;
    std::string document;
    const char* text;  // of the Setup element; null: none
  };
  const Case cases[] = {
      {"plain", "<Setup>1;3;4;</Setup>", "1;3;4;"},
      {"none", "<Setup ActId=\"1\"/>", nullptr},
      {"child element first", "<Setup><a/>1;</Setup>", nullptr},
      {"entity", "<Setup>a&amp;b</Setup>", "a&b"},
      {"code-page 936 bytes", "<Setup>\xC4\xE3\xBA\xC3;</Setup>", "\xC4\xE3\xBA\xC3;"},
      {"UTF-8 mark", "\xEF\xBB\xBF<Setup>\xE4\xBD\xA0;</Setup>", "\xE4\xBD\xA0;"},
  };
  for (const Case& c : cases) {
    // Labels any failure with its case, since all cases run in one loop.
    SCOPED_TRACE(c.label);
    xml::Document document;
    ASSERT_TRUE(Parse(document, c.document));
    const char* text = document.FirstChild("Setup").Text();
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      EXPECT_STREQ(text, c.text);
    }
  }
  xml::Document document;
  // Attribute values keep their high bytes unchanged, like element text.
  ASSERT_TRUE(Parse(document, "<Pack Alias=\"\xB0\xA1\"/>"));
  EXPECT_STREQ(document.FirstChild().Attribute("Alias"), "\xB0\xA1");
}

TEST(XmlReader, MalformedDocumentsLeaveNothing) {
  // Each text must fail: empty, unclosed root, mismatched end tag, repeated attribute, no markup,
  // or a cut-off tag.
  const std::string cases[] = {"", "<Root>", "<Root></Deque>", "<Root a=\"1\" a=\"2\"/>", "not xml", "<Roo"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    xml::Document document;
    EXPECT_FALSE(Parse(document, text));
    EXPECT_FALSE(document.FirstChild());
  }
  // A failed parse after a good one drops the earlier tree.
  xml::Document document;
  ASSERT_TRUE(Parse(document, "<Root/>"));
  // The failed parse must also clear the tree from the successful one, so the look-up on the next
  // line finds nothing.
  EXPECT_FALSE(Parse(document, "<Root>"));
  EXPECT_FALSE(document.FirstChild("Root"));
  // A null pointer with length zero is a plain failure.
  EXPECT_FALSE(document.Parse(nullptr, 0));
}

// The nesting count against TinyXML's own tree: the same depth wherever
// TinyXML reads tags differently from a plain look for '<', and never less.
TEST(XmlReader, NestingIsCountedAsTinyXmlNestsElements) {
  struct Case {
    const char* label;
    const char* text;
    size_t depth;
  };
  // The expected depth must equal both TinyXML's tree and the reader's count. For example, "an
  // unclosed value ends it inside its element" gives 2, because <a><b> are open before the quote
  // runs on to the end.
  const Case cases[] = {
      {"flat", "<a/><b></b>", 1},
      {"a self-closed leaf counts", "<a><b><c/></b></a>", 3},
      {"tags in a comment", "<a><!-- <b><c><d> --></a>", 1},
      {"tags in CDATA", "<a><![CDATA[<b><c>]]></a>", 1},
      {"'>' and '/>' in quoted values", "<a x=\"<b>\" y='/>'><c></c></a>", 2},
      {"an end tag in a quoted value", "<a x=\"</a>\"><b><c></c></b></a>", 3},
      {"a processing instruction ends at its first '>'", "<a><?p x='>'<b><c/></b>?></a>", 3},
      {"a declaration", "<?xml version='>'?><a><b/></a>", 2},
      {"a declaration's value holds '>'", "<a><?xml version='>'<b/>?></a>", 1},
      {"a declaration's other words do not", "<a><?xml x='>'<b/></a>", 2},
      {"a document type", "<!DOCTYPE a><a><b></b></a>", 2},
      {"end tags outside every element", "</x></y><a><b></b></a>", 2},
      {"a reference in text runs over tags", "<a>&#x<b><c>x1;</a>", 1},
      {"a reference in a value runs over its quote", "<a x=\"&#x\"/>x1;\"><b><c/></b></a>", 3},
      {"a decimal reference likewise", "<a x=\"&#\"/>#2;\"><b/></a>", 2},
      {"a broken reference ends the parse", "<a><b>&#z;<c><d></d></c></b></a>", 2},
      {"an unclosed value ends it inside its element", "<a><b x=\"1><c><d/></c>", 2},
      {"a bare value", "<a x=1><b y=2/></a>", 2},
      {"text after the root ends the document", "<r/>tail<a><a><a>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(xml_testing::TinyXmlDepth(c.text), c.depth);
    // The limit of 1000 is well above every expected depth, so here the count is compared and not
    // cut off.
    EXPECT_EQ(xml::ElementNestingDepth(c.text, 1000), c.depth);
  }
}

// A document nested deeper than the limit is refused before TinyXML's
// recursive parser sees it (100,000 levels would overflow the stack there);
// one at the limit parses. Tags that hide behind references count too.
TEST(XmlReader, DeeperThanTheLimitIsAParseFailure) {
  struct Case {
    const char* label;
    std::string text;
    bool parses;
  };
  // The reference "&#x\"/>x1;" runs over the closing quote, so the "/>" ends up inside the value
  // and each copy opens an element that is closed only by the trailing "</n>" tags.
  const std::string hidden = "<n x=\"&#x\"/>x1;\">";  // opens an element: the "/>" is inside the value
  // "Past the limit with a leaf" inserts <leaf/> at 3 × kMaxElementNesting, just after the last
  // "<n>", so a self-closed element adds the extra level. "Never closed" keeps only the first
  // 300,000 characters, which are the 100,000 opening tags. "Text after the root" parses because
  // the deep tags after the text are never read.
  const Case cases[] = {
      {"100 levels", Nested(100), true},
      {"at the limit", Nested(xml::kMaxElementNesting), true},
      {"one past the limit", Nested(xml::kMaxElementNesting + 1), false},
      {"5,000 levels", Nested(5000), false},
      {"100,000 levels", Nested(100000), false},
      {"100,000 levels never closed", Nested(100000).substr(0, 300000), false},
      {"past the limit behind references", Nested(xml::kMaxElementNesting + 1, hidden), false},
      {"past the limit with a leaf", Nested(xml::kMaxElementNesting, "<n>", "</n>").insert(
                                         3 * xml::kMaxElementNesting, "<leaf/>"), false},
      {"text after the root, then deep tags TinyXML never reads", "<n/>tail" + Nested(300, "<a>", ""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    xml::Document document;
    EXPECT_EQ(Parse(document, c.text), c.parses);
    // The root <n> exists exactly when the parse succeeds, so a refused document also leaves no
    // tree behind.
    EXPECT_EQ(static_cast<bool>(document.FirstChild("n")), c.parses);
  }
}

TEST(XmlReader, AnEmbeddedNulEndsTheText) {
  // The 15 bytes are "<Root/>" (7), the NUL (1) and "<Broken" (7). The parse stops at the NUL and
  // never sees the broken tail.
  const std::string text("<Root/>\0<Broken", 15);
  xml::Document document;
  EXPECT_TRUE(Parse(document, text));
  EXPECT_TRUE(document.FirstChild("Root"));
}

}  // namespace
