/*
 * Parses a UTF-8 XML document and collects, in the order asked, the text of the root's first child
 * element of each given name.
 */
#include "startup/xml_texts.h"

#include "tinyxml.h"

bool ReadRootChildTexts(const char* document, const std::vector<const char*>& names,
                        std::vector<std::string>* texts) {
  texts->clear();
  if (!document) return false;
  TiXmlBase::SetCondenseWhiteSpace(true);
  TiXmlDocument doc;
  doc.Parse(document, nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) return false;
  const TiXmlElement* root = doc.RootElement();
  if (!root) return false;
  for (const char* name : names) {
    const TiXmlElement* child = root->FirstChildElement(name);
    // One missing child fails the whole read and leaves texts empty; a child without text yields
    // an empty string.
    if (!child) {
      texts->clear();
      return false;
    }
    const char* text = child->GetText();
    texts->push_back(text ? text : "");
  }
  return true;
}
