// fennick.dll loads beside its engine libraries: the run folder holds what
// its load-time imports need.
#include <gtest/gtest.h>

#include <windows.h>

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
