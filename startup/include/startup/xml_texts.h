// Our one window onto TinyXML: reads the texts of a flat XML table.
#pragma once

#include <string>
#include <vector>

// Parses a zero-terminated UTF-8 document (a leading byte-order mark is
// skipped) with white-space condensing on: leading and trailing white space of
// a text is dropped and every inner run becomes one blank. For each name, the
// text of the root element's first child element of that name goes into
// (*texts)[i] (an empty element gives ""). False when the document does not
// parse, has no root, or lacks one of the elements.
bool ReadRootChildTexts(const char* document, const std::vector<const char*>& names,
                        std::vector<std::string>* texts);
