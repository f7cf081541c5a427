// Checks for names that come from outside (check-list lines, archive items,
// URLs) before they become parts of a path. Platform-free: the fuzz targets
// use them. Char is char (8-bit text), wchar_t or char16_t.
//
// A relative path is refused when it
//   - is empty, or begins with a separator (absolute, or a UNC/device prefix);
//   - holds a colon (drive letter, alternate data stream);
//   - holds a control character (below 0x20, or 0x7F) or one of the characters
//     Windows refuses in names (< > " | ? *);
//   - has a component that ends in a dot or a blank (Windows drops them, so
//     "..", "." and "a." name the parent, the folder itself or another file);
//   - has a component longer than kNameMax characters;
//   - has a component that names a device: CON, PRN, AUX, NUL, COM1-9, LPT1-9
//     (also with a superscript 1, 2 or 3), CONIN$, CONOUT$, in any case and
//     with any extension ("nul.txt" opens the device too).
// Both "\" and "/" separate components (Windows treats them alike).
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace base {

constexpr size_t kNameMax = 255;  // longest file name the file systems take

template <typename Char>
constexpr bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
constexpr unsigned long CodeUnit(Char c) {
  return static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(c));
}

template <typename Char>
constexpr bool IsControl(Char c) {
  const unsigned long u = CodeUnit(c);
  return u < 0x20 || u == 0x7F;
}

// True when the zero-terminated text holds a control byte.
inline bool HasControlBytes(const char* text) {
  for (; *text; ++text) {
    if (IsControl(*text)) return true;
  }
  return false;
}

template <typename Char>
bool IsRefusedCharacter(Char c) {
  if (IsControl(c)) return true;
  switch (CodeUnit(c)) {
    case ':': case '<': case '>': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// True when one component names a device (see above).
template <typename Char>
bool IsDeviceName(std::basic_string_view<Char> part) {
  std::basic_string_view<Char> stem = part.substr(0, part.find(Char('.')));
  while (!stem.empty() && stem.back() == Char(' ')) stem.remove_suffix(1);  // "CON .txt" is CON
  if (stem.size() < 3 || stem.size() > 7) return false;
  char upper[8] = {};
  for (size_t i = 0; i < stem.size(); ++i) {
    const unsigned long u = CodeUnit(stem[i]);
    if (u >= 'a' && u <= 'z') {
      upper[i] = static_cast<char>(u - 'a' + 'A');
    } else if (u < 0x80) {
      upper[i] = static_cast<char>(u);
    } else if (i == 3 && (u == 0xB9 || u == 0xB2 || u == 0xB3)) {
      upper[i] = '1';  // superscript 1, 2, 3 (Latin-1) count as a port number
    } else {
      return false;
    }
  }
  const std::string_view name(upper, stem.size());
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$") {
    return true;
  }
  return name.size() == 4 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "LPT") && name[3] >= '1' &&
         name[3] <= '9';
}

// True when one component (no separators) is acceptable; an empty component
// (a doubled separator) is harmless and accepted here.
template <typename Char>
bool IsSafeComponent(std::basic_string_view<Char> part) {
  if (part.empty()) return true;
  if (part.size() > kNameMax) return false;
  for (Char c : part) {
    if (IsRefusedCharacter(c)) return false;
  }
  if (part.back() == Char('.') || part.back() == Char(' ')) return false;
  return !IsDeviceName(part);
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

}  // namespace base
