/*
 * Byte-offset search helpers over NUL-terminated text and over counted byte buffers, each
 * returning -1 for null input or no match.
 */
#include "download/text_helpers.h"

#include <cstring>

namespace down {

int FindText(const char* text, const char* what) {
  if (!text || !what) return -1;
  const char* hit = std::strstr(text, what);
  return hit ? static_cast<int>(hit - text) : -1;
}

int FindLastText(const char* text, const char* what) {
  if (!text || !what) return -1;
  int last = -1;
  // Each new search starts one byte past the last hit, so overlapping matches count: "aa" in "aaa"
  // gives 1.
  for (const char* p = std::strstr(text, what); p; p = std::strstr(p + 1, what)) {
    last = static_cast<int>(p - text);
    if (!*p) break;  // empty pattern: matches at the end
  }
  return last;
}

int FindInBytes(const char* buffer, const char* what, int count) {
  if (!buffer || !what || count <= 0) return -1;
  const size_t len = std::strlen(what);
  // An empty pattern matches at offset 0 of any non-empty buffer.
  if (len == 0) return 0;
  if (len > static_cast<size_t>(count)) return -1;
  // memcmp compares raw bytes, so NULs inside buffer do not end the search.
  for (size_t i = 0; i + len <= static_cast<size_t>(count); ++i) {
    if (std::memcmp(buffer + i, what, len) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace down
