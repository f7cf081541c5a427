// Copies of text into fixed-size fields. Platform-free.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace base {

// Copies from into to, cut to N - 1 characters; always terminated. For
// fields whose source is already bounded by the same limit.
template <typename Char, size_t N>
void CopyText(Char (&to)[N], const Char* from) {
  size_t len = 0;
  while (len + 1 < N && from[len] != Char(0)) ++len;
  std::memcpy(to, from, len * sizeof(Char));
  to[len] = Char(0);
}

// Copies the whole of from with its terminator; false (to untouched) when it
// does not fit: a path or name is refused, never cut.
template <typename Char, size_t N>
bool CopyInto(Char (&to)[N], std::basic_string_view<Char> from) {
  if (from.size() >= N) return false;
  std::memcpy(to, from.data(), from.size() * sizeof(Char));
  to[from.size()] = Char(0);
  return true;
}

}  // namespace base
