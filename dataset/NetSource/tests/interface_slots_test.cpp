// Where the game client finds each operation of the category, core and
// control interfaces. A pointer to a virtual member holds 1 + the byte offset
// of its table entry under the Itanium ABI that mingw's g++ follows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "IQ7NetResControl.h"

namespace {

// Copies the member pointer's two words into Raw; an odd ptr marks a virtual, and the slot is (ptr
// - 1) / sizeof(void*). For example, on a 64-bit build ptr 17 gives (17 - 1) / 8 = 2, and on a
// 32-bit build ptr 9 gives (9 - 1) / 4 = 2. A non-virtual member returns -1, which never equals a
// list index, so its check fails.
template <typename Method>
int SlotOf(Method method) {
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } raw;
  // Stops the build wherever a member pointer is not exactly the two words that Raw reads.
  static_assert(sizeof(Method) == sizeof(Raw), "Itanium member pointer");
  std::memcpy(&raw, &method, sizeof raw);
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}

TEST(NetResInterfaces, ControlSlots) {
  using C = IQ7NetResControl;
  const int slots[] = {SlotOf(&C::Init),          SlotOf(&C::Uninit),           SlotOf(&C::ClearAll),
                       SlotOf(&C::FindDeque),     SlotOf(&C::GetQueueByDeque),  SlotOf(&C::GetDequeByQueue),
                       SlotOf(&C::AddPersonalDeque), SlotOf(&C::PrioritizeCategory), SlotOf(&C::GetDequeIdByQueue),
                       SlotOf(&C::QueueRequest),  SlotOf(&C::StopAll),          SlotOf(&C::RunDownloadsNow),
                       SlotOf(&C::GetDequeCount), SlotOf(&C::GetDeque),         SlotOf(&C::GetDefaultDeque),
                       SlotOf(&C::GetDequeAlias), SlotOf(&C::GetPackageCount),  SlotOf(&C::GetPackageAlias),
                       SlotOf(&C::GetPackageDeque), SlotOf(&C::GetCore),        SlotOf(&C::Release)};
  // Each entry must equal its own position, so the list order is the table order the client relies
  // on; inserting a virtual anywhere in the interface shifts every later slot and fails here.
  for (int i = 0; i < static_cast<int>(sizeof slots / sizeof slots[0]); ++i) EXPECT_EQ(slots[i], i);
}

TEST(NetResInterfaces, CoreSlots) {
  using C = IQ7NetResCore;
  const int slots[] = {SlotOf(&C::Init),        SlotOf(&C::Uninit),           SlotOf(&C::GetDequeByQueue),
                       SlotOf(&C::GetQueueByDeque), SlotOf(&C::ClearAll),     SlotOf(&C::Update),
                       SlotOf(&C::AppendDownloadItem), SlotOf(&C::RegisterWaitingInstance),
                       SlotOf(&C::CancelInstance), SlotOf(&C::GetCategory),   SlotOf(&C::GetNet)};
  for (int i = 0; i < static_cast<int>(sizeof slots / sizeof slots[0]); ++i) EXPECT_EQ(slots[i], i);
}

TEST(NetResInterfaces, CategorySlotsWithGetDequeIdAfterTheDestructor) {
  using C = IQ7ResourceCategory;
  const int slots[] = {SlotOf(&C::SetRoot),       SlotOf(&C::Uninit),          SlotOf(&C::Load),
                       SlotOf(&C::FindPackageOfResource), SlotOf(&C::GetDefinedDequeCount),
                       SlotOf(&C::GetDequeCount), SlotOf(&C::GetDeque),        SlotOf(&C::GetDefaultDeque),
                       SlotOf(&C::GetServerInfo), SlotOf(&C::GetDequeAlias),   SlotOf(&C::GetPackageCount),
                       SlotOf(&C::GetPackage),    SlotOf(&C::GetPackageName),  SlotOf(&C::GetPackageAlias),
                       SlotOf(&C::FindDeque),     SlotOf(&C::GetPackageDeque), SlotOf(&C::GetPackageEvent)};
  // The seventeen methods in the list must fill slots 0 to 16 in declaration order, before the
  // destructor's entries.
  for (int i = 0; i < static_cast<int>(sizeof slots / sizeof slots[0]); ++i) EXPECT_EQ(slots[i], i);
  // The destructor holds entries 17 and 18 (complete and deleting).
  EXPECT_EQ(SlotOf(&C::GetDequeId), 19);
}

}  // namespace
