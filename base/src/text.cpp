/*
 * Converts between wide text and a code page in two passes: the first asks for the output length,
 * and the second fills a buffer of exactly that size. Empty input, or a length query that fails,
 * gives an empty result. The exact form refuses any text the code page cannot hold.
 */
#include "base/text.h"

#include <windows.h>

namespace base {

std::string WideToNarrow(std::wstring_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring NarrowToWide(std::string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// Best-fit mapping is off, so a character without an exact match is replaced by the default
// character. That replacement is flagged, and the function then returns false.
bool WideToNarrowExact(std::wstring_view text, unsigned codePage, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, &usedDefault);
  // When the length pass already flags a replacement, out is left empty.
  if (n <= 0 || usedDefault) return false;
  out->resize(static_cast<size_t>(n));
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out->data(), n,
                      nullptr, &usedDefault);
  return !usedDefault;
}

}  // namespace base
