// A read-only view of an XML document: elements in document order, their
// attributes (absent, empty or valued) and their text. Bytes pass through
// unconverted (no code-page or UTF-8 conversion beyond character references),
// so 8-bit texts in the game's code page come back as they were written; a
// UTF-8 mark at the start is skipped.
// Free of windows.h; TinyXML stays behind this header.
#pragma once

#include <cstddef>
#include <memory>

class TiXmlDocument;
class TiXmlElement;

namespace xml {

// One element of a parsed document; empty (false) when a look-up found none.
// Valid while its Document lives.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return element_ != nullptr; }

  const char* Name() const;
  // The attribute's value: null when the element has no such attribute, the
  // empty text for name="".
  const char* Attribute(const char* name) const;
  // The element's text (its first child when that is text): null when none.
  const char* Text() const;
  // The first child element (of that name when name is given).
  Element FirstChild(const char* name = nullptr) const;
  // The next element after this one under the same parent (of that name when given).
  Element Next(const char* name = nullptr) const;

 private:
  friend class Document;
  explicit Element(const TiXmlElement* element) : element_(element) {}
  const TiXmlElement* element_ = nullptr;
};

// The deepest element nesting a document may have. TinyXML parses an element
// inside its parent's parse (recursion), so a deeply nested document would
// overflow the stack; the category and detail files nest two or three levels.
constexpr size_t kMaxElementNesting = 256;

// How deeply TinyXML would nest elements while parsing text (a NUL ends it),
// counted in one linear pass that reads comments, CDATA sections, processing
// instructions, declarations, quoted attribute values, character references
// and end tags as TinyXML does; where TinyXML would stop with an error, or
// stop reading without one (text outside every element), the count stops too. Never less than the depth TinyXML reaches; the count ends
// early once it passes stopAbove.
size_t ElementNestingDepth(const char* text, size_t stopAbove);

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses size bytes (a NUL ends the text early); false when they are not a
  // well-formed document or nest elements deeper than kMaxElementNesting
  // (refused before TinyXML sees them). A failed parse leaves no elements.
  bool Parse(const char* bytes, size_t size);
  // The first top-level element (of that name when given).
  Element FirstChild(const char* name = nullptr) const;

 private:
  std::unique_ptr<TiXmlDocument> document_;
  bool parsed_ = false;
};

}  // namespace xml
