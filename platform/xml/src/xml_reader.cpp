#include "xml/xml_reader.h"

#include <cstring>
#include <string>

#include "tinyxml.h"

namespace xml {

namespace {

// TinyXML's character classes as the C library gives them in the "C" locale,
// the one this library runs in (its legacy encoding: every byte from 127 up
// counts as a letter).
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 127; }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_' || IsHighByte(c); }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.' || c == ':'; }

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

bool StartsWith(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

bool StartsWithNoCase(const char* p, const char* lowerPrefix) {
  for (; *lowerPrefix; ++p, ++lowerPrefix) {
    const char c = IsAsciiLetter(*p) ? static_cast<char>(*p | 0x20) : *p;
    if (c != *lowerPrefix) return false;
  }
  return true;
}

// Behind the next closing text at or after p; null when there is none.
const char* After(const char* p, const char* closing) {
  const char* found = std::strstr(p, closing);
  return found ? found + std::strlen(closing) : nullptr;
}

// One character of text or of a quoted attribute value as TinyXML reads it.
// A numeric reference "&#...;" runs to the next ';' wherever that is, as
// long as the bytes just before the ';' back to the nearest 'x' (hex) or '#'
// are digits; whatever stands further back (tags, quotes) is taken in. Null
// where TinyXML fails. Each byte a reference spans is passed, so the whole
// scan stays linear.
const char* SkipCharacter(const char* p) {
  if (p[0] != '&' || p[1] != '#' || p[2] == '\0') return p + 1;
  const bool hex = p[2] == 'x';
  if (hex && p[3] == '\0') return nullptr;
  const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
  if (!semicolon) return nullptr;
  for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
    if (!(hex ? IsHexDigit(*q) : IsDigit(*q))) return nullptr;
  }
  return semicolon + 1;
}

// Text inside an element, up to the next '<'.
const char* SkipText(const char* p) {
  while (p && *p && *p != '<') p = SkipCharacter(p);
  return p && *p ? p : nullptr;
}

// A quoted value from its opening quote on, references read.
const char* SkipQuoted(const char* p) {
  const char quote = *p++;
  while (p && *p && *p != quote) p = SkipCharacter(p);
  return p && *p ? p + 1 : nullptr;
}

// An attribute of the declaration: name, '=', then a quoted value or a bare
// one (up to a blank, '/' or '>'; a quote in it is an error).
const char* SkipAttribute(const char* p) {
  if (!IsNameStart(*p)) return nullptr;
  while (IsNameChar(*p)) ++p;
  p = SkipSpace(p);
  if (*p != '=') return nullptr;
  p = SkipSpace(p + 1);
  if (*p == '"' || *p == '\'') return SkipQuoted(p);
  while (*p && !IsSpace(*p) && *p != '/' && *p != '>') {
    if (*p == '"' || *p == '\'') return nullptr;
    ++p;
  }
  return *p ? p : nullptr;
}

// A start tag behind its name's first character; opens tells whether content
// follows (not "/>"). In a tag TinyXML accepts, quotes only delimit values
// and '/' and '>' stand only inside them or at the end, so names, blanks and
// bare values need no closer reading (and no character classes).
const char* SkipStartTag(const char* p, bool* opens) {
  for (;;) {
    switch (*p) {
      case '\0':
        return nullptr;
      case '>':
        *opens = true;
        return p + 1;
      case '/':
        *opens = false;
        return p[1] == '>' ? p + 2 : nullptr;
      case '"':
      case '\'':
        p = SkipQuoted(p);
        if (!p) return nullptr;
        break;
      default:
        ++p;
    }
  }
}

// "<?xml" up to its '>': the version, encoding and standalone attributes are
// read as attributes (a '>' in their quotes does not end it), other words
// skipped.
const char* SkipDeclaration(const char* p) {
  while (*p) {
    if (*p == '>') return p + 1;
    p = SkipSpace(p);
    if (*p == '\0') return nullptr;
    if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") || StartsWithNoCase(p, "standalone")) {
      p = SkipAttribute(p);
      if (!p) return nullptr;
    } else {
      while (*p && *p != '>' && !IsSpace(*p)) ++p;
    }
  }
  return nullptr;
}

}  // namespace

size_t ElementNestingDepth(const char* text, size_t stopAbove) {
  size_t depth = 0;
  size_t deepest = 0;
  const char* p = text;
  while (p && deepest <= stopAbove) {
    p = SkipSpace(p);
    if (*p == '\0') break;
    if (*p != '<') {
      // Outside the elements TinyXML stops reading at text (the document
      // ends there, without an error): so does the count.
      if (depth == 0) break;
      p = SkipText(p);
    } else if (depth > 0 && p[1] == '/') {
      // Inside an element "</" ends it (or TinyXML fails on a wrong name).
      --depth;
      p = After(p + 2, ">");
    } else if (StartsWithNoCase(p, "<?xml")) {
      p = SkipDeclaration(p + 5);
    } else if (StartsWith(p, "<!--")) {
      p = After(p + 4, "-->");
    } else if (StartsWith(p, "<![CDATA[")) {
      p = After(p + 9, "]]>");
    } else if (IsNameStart(p[1])) {
      // TinyXML makes the element (one level deeper) before it reads its tag.
      if (depth + 1 > deepest) deepest = depth + 1;
      bool opens = false;
      p = SkipStartTag(p + 2, &opens);
      if (p && opens) ++depth;
    } else {
      p = After(p + 1, ">");  // anything else TinyXML keeps as unknown, up to the first '>'
    }
  }
  return deepest;
}

const char* Element::Name() const { return element_ ? element_->Value() : nullptr; }

const char* Element::Attribute(const char* name) const {
  return element_ && name ? element_->Attribute(name) : nullptr;
}

const char* Element::Text() const { return element_ ? element_->GetText() : nullptr; }

Element Element::FirstChild(const char* name) const {
  if (!element_) return Element();
  return Element(name ? element_->FirstChildElement(name) : element_->FirstChildElement());
}

Element Element::Next(const char* name) const {
  if (!element_) return Element();
  return Element(name ? element_->NextSiblingElement(name) : element_->NextSiblingElement());
}

Document::Document() : document_(std::make_unique<TiXmlDocument>()) {}

Document::~Document() = default;

bool Document::Parse(const char* bytes, size_t size) {
  document_->Clear();
  parsed_ = false;
  if (!bytes) return false;
  // TinyXML reads a terminated text; the legacy encoding keeps every byte as
  // it is. A UTF-8 mark at the start is dropped (the legacy reader would take
  // it for text before the first element).
  static const char kUtf8Mark[] = "\xEF\xBB\xBF";
  if (size >= 3 && std::memcmp(bytes, kUtf8Mark, 3) == 0) {
    bytes += 3;
    size -= 3;
  }
  const std::string text(bytes, size);
  if (ElementNestingDepth(text.c_str(), kMaxElementNesting) > kMaxElementNesting) return false;
  document_->Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (document_->Error()) {
    document_->Clear();
    return false;
  }
  parsed_ = true;
  return true;
}

Element Document::FirstChild(const char* name) const {
  if (!parsed_) return Element();
  return Element(name ? document_->FirstChildElement(name) : document_->FirstChildElement());
}

}  // namespace xml
