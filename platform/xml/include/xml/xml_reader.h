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

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses size bytes (a NUL ends the text early); false when they are not a
  // well-formed document. A failed parse leaves no elements.
  bool Parse(const char* bytes, size_t size);
  // The first top-level element (of that name when given).
  Element FirstChild(const char* name = nullptr) const;

 private:
  std::unique_ptr<TiXmlDocument> document_;
  bool parsed_ = false;
};

}  // namespace xml
