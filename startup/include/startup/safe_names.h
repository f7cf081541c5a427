// Checks for names that come from outside (check-list lines, archive items)
// before they become parts of a path. Platform-free: used by the fuzz targets.
//
// A relative path is refused when it
//   - is empty, or begins with a separator (absolute, or a UNC/device prefix);
//   - holds a colon (drive letter, alternate data stream);
//   - holds a control character (below 0x20, or 0x7F) or one of the characters
//     Windows refuses in names (< > " | ? *);
//   - has a component made only of dots and blanks ("..", ".", "...", " ."),
//     which Windows resolves to the parent, the folder itself or nothing.
// Both "\" and "/" separate components (Windows treats them alike).
#pragma once

#include <string_view>
#include <type_traits>

namespace safenames {

template <typename Char>
bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
bool IsRefusedCharacter(Char c) {
  const unsigned long u = static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(c));
  if (u < 0x20 || u == 0x7F) return true;
  switch (u) {
    case ':': case '<': case '>': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// True when one component (no separators) is acceptable; an empty component
// (a doubled separator) is harmless and accepted here.
template <typename Char>
bool IsSafeComponent(std::basic_string_view<Char> part) {
  bool onlyDotsAndBlanks = true;
  for (Char c : part) {
    if (IsRefusedCharacter(c)) return false;
    if (c != Char('.') && c != Char(' ')) onlyDotsAndBlanks = false;
  }
  return part.empty() || !onlyDotsAndBlanks;
}

// A relative path of components, as described above.
template <typename Char>
bool IsSafeRelativePath(std::basic_string_view<Char> path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (!IsSafeComponent(path.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

// One file or package name: a safe relative path without any separator.
template <typename Char>
bool IsSafeSingleName(std::basic_string_view<Char> name) {
  for (Char c : name) {
    if (IsSeparator(c)) return false;
  }
  return IsSafeRelativePath(name);
}

}  // namespace safenames
