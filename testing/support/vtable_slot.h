// The virtual-table slot a member function pointer names. mingw g++ follows
// the Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset
// of its entry in the table (a virtual destructor takes two entries there).
// Lets a test check an interface's slot order without calling through it.
#pragma once

#include <cstddef>
#include <cstring>

namespace testing_support {

template <typename Method>
std::ptrdiff_t SlotOf(Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(void*), "Itanium member function pointer");
  std::ptrdiff_t raw = 0;
  std::memcpy(&raw, &method, sizeof raw);
  if ((raw & 1) == 0) return -1;  // not virtual
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace testing_support
