#include "xml/xml_reader.h"

#include <cstring>
#include <string>

#include "tinyxml.h"

namespace xml {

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
