// The XML reader as the category files use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_reader.h"

namespace {

bool Parse(xml::Document& document, const std::string& text) { return document.Parse(text.data(), text.size()); }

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
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.FirstChild());
  EXPECT_FALSE(none.Next());
  EXPECT_EQ(none.Attribute("Id"), nullptr);
  EXPECT_EQ(none.Text(), nullptr);
  EXPECT_EQ(none.Name(), nullptr);
}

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
  ASSERT_TRUE(Parse(document, "<Pack Alias=\"\xB0\xA1\"/>"));
  EXPECT_STREQ(document.FirstChild().Attribute("Alias"), "\xB0\xA1");
}

TEST(XmlReader, MalformedDocumentsLeaveNothing) {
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
  EXPECT_FALSE(Parse(document, "<Root>"));
  EXPECT_FALSE(document.FirstChild("Root"));
  EXPECT_FALSE(document.Parse(nullptr, 0));
}

TEST(XmlReader, AnEmbeddedNulEndsTheText) {
  const std::string text("<Root/>\0<Broken", 15);
  xml::Document document;
  EXPECT_TRUE(Parse(document, text));
  EXPECT_TRUE(document.FirstChild("Root"));
}

}  // namespace
