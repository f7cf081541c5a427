// The depth TinyXML itself reaches on a text: it parses (legacy encoding, as
// the reader does) and the deepest element of the tree it built is measured,
// a failed parse's partial tree included (TinyXML links every element it
// made, also the one it failed in). Measured without recursion. For texts
// that TinyXML can parse without overflowing the stack.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "tinyxml.h"

namespace xml_testing {

inline size_t TinyXmlDepth(const char* text) {
  TiXmlDocument document;
  document.Parse(text, nullptr, TIXML_ENCODING_LEGACY);
  size_t deepest = 0;
  std::vector<std::pair<const TiXmlNode*, size_t>> open{{&document, 0}};
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
      if (!child->ToElement()) continue;
      if (depth + 1 > deepest) deepest = depth + 1;
      open.emplace_back(child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace xml_testing
