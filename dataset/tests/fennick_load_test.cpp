// fennick.dll loads beside its engine libraries: the run folder holds what
// its load-time imports need. Loaded and freed again and again with calls on
// a host thread that lives on, it leaves nothing of its own behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "IQ7NetResControl.h"
#include "process_counts.h"
#include "time_factor.h"

namespace {

TEST(FennickDll, LoadsWithItsEngineImports) {
  HMODULE fennick = LoadLibraryW(L"fennick.dll");
  ASSERT_NE(fennick, nullptr) << "error " << GetLastError();
  EXPECT_NE(GetModuleHandleW(L"lumisk.dll"), nullptr);
  FreeLibrary(fennick);
  // osprel.dll is in the run folder too (the network side loads it).
  HMODULE osprel = LoadLibraryW(L"osprel.dll");
  EXPECT_NE(osprel, nullptr) << "error " << GetLastError();
  if (osprel) FreeLibrary(osprel);
}

constexpr DWORD kUnloadBoundMs = 5000;  // a hang guard: the unload follows within milliseconds

template <typename Fn>
Fn Find(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool Unloaded() { return GetModuleHandleW(L"fennick.dll") == nullptr && GetModuleHandleW(L"osprel.dll") == nullptr; }

// One load of fennick (and through it osprel) with the data set made and
// destroyed and a network resource control made and released on this thread;
// the library freed and its unload (osprel's with it) waited for.
::testing::AssertionResult LoadUseAndFree() {
  HMODULE fennick = LoadLibraryW(L"fennick.dll");
  if (fennick == nullptr) return ::testing::AssertionFailure() << "not loaded, error " << GetLastError();
  const auto query = Find<void*(*)()>(fennick, "GameDataSetQuery");
  const auto destroy = Find<void (*)()>(fennick, "GameDataSetDestroy");
  const auto control = Find<IQ7NetResControl* (*)()>(fennick, "CreateResNetControl");
  const bool found = query && destroy && control;
  bool made = false;
  if (found) {
    made = query() != nullptr;
    destroy();
    if (IQ7NetResControl* made_control = control()) {
      made_control->Release();
    } else {
      made = false;
    }
  }
  FreeLibrary(fennick);
  if (!found || !made) return ::testing::AssertionFailure() << "the exports did not work";
  const DWORD start = GetTickCount();
  while (!Unloaded()) {
    if (GetTickCount() - start > testtime::Scaled(kUnloadBoundMs)) {
      return ::testing::AssertionFailure() << "fennick or osprel stays loaded";
    }
    Sleep(1);
  }
  return ::testing::AssertionSuccess();
}

TEST(FennickDll, LoadsAndFreesWithCallsOnALivingThreadLeaveNoHandleOrThread) {
  constexpr int kCycles = 10;
  ASSERT_TRUE(Unloaded()) << "fennick or osprel is held loaded";
  // The system libraries fennick and osprel import, and the engine libraries
  // fennick imports: a game keeps them loaded (lumisk and HvPackage are this
  // program's own imports; corvath is not, and the engine's stand-in, freed
  // with fennick, would count its own runtime's leftovers here).
  const testcounts::HeldLibraries imports(
      {"winmm.dll", "ws2_32.dll", "user32.dll", "shell32.dll", "advapi32.dll", "dbghelp.dll", "corvath.dll"});
  // A first round: what the process keeps whatever the libraries do is open
  // before the count starts.
  ASSERT_TRUE(LoadUseAndFree());
  const uintptr_t firstHandle = testcounts::FreshHandleValue();
  const int threads = testcounts::ProcessThreads();
  const DWORD firstFreeSlot = testcounts::FirstFreeTlsSlot();
  for (int cycle = 1; cycle <= kCycles; ++cycle) ASSERT_TRUE(LoadUseAndFree()) << "cycle " << cycle;
  const DWORD start = GetTickCount();
  while (testcounts::ProcessThreads() > threads && GetTickCount() - start <= testtime::Scaled(kUnloadBoundMs)) Sleep(1);
  EXPECT_EQ(testcounts::ProcessThreads(), threads) << "a thread of the libraries outlives their unload";
  EXPECT_EQ(testcounts::FirstFreeTlsSlot(), firstFreeSlot) << "a thread-local storage slot stays taken";
  const uintptr_t lastHandle = testcounts::FreshHandleValue();
  EXPECT_LE(lastHandle, firstHandle) << "about " << (lastHandle - firstHandle) / 4 << " handles left open by "
                                     << kCycles << " loads";
}

}  // namespace
