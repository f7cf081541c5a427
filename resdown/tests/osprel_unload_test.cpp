// osprel's unload after its export calls: the reference a call keeps goes
// back once the calling thread has left the library's code, also when that
// thread cannot be looked at because it is ending; and a load and free
// leaves no handle and no thread behind, however many host threads called in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/handles.h"
#include "list_test_support.h"
#include "own_references.h"
#include "process_counts.h"
#include "thread_leave.h"
#include "time_factor.h"

namespace {

constexpr int kUnknownId = 5;
constexpr DWORD kUnloadBoundMs = 5000;
// The system libraries osprel imports; a host keeps them loaded.
constexpr std::initializer_list<const char*> kOsprelSystemImports = {"winmm.dll", "ws2_32.dll", "user32.dll",
                                                                     "shell32.dll", "advapi32.dll", "dbghelp.dll"};  // a hang guard: the unload follows within milliseconds

using StopFn = int(WINAPI*)(int);
using DownFn = int(WINAPI*)(const char*, const char*, HWND, int, UINT);

// One look at the scripted thread: what the system answers to it.
enum class Answer { kInside, kOutside, kSuspendRefused, kContextRefused, kEnded };

constexpr uintptr_t kBegin = 0x10000;
constexpr uintptr_t kEnd = 0x20000;

// A thread whose looks are answered from a script, one entry per look (the
// pause between two looks moves to the next); past its end it has ended.
class ScriptedThread final : public resdown::ThreadLook {
 public:
  explicit ScriptedThread(std::vector<Answer> script) : script_(std::move(script)) {}
  bool Ended() override { return Now() == Answer::kEnded; }
  bool Suspend() override {
    if (Now() == Answer::kSuspendRefused) return false;
    ++suspended_;
    return true;
  }
  bool ReadPlace(uintptr_t* at) override {
    if (Now() == Answer::kContextRefused) return false;
    *at = Now() == Answer::kInside ? kBegin + 0x100 : kEnd + 0x100;
    return true;
  }
  void Resume() override { ++resumed_; }
  void Pause(bool) override { ++look_; }
  // The looks taken, the last one included.
  size_t looks() const { return look_ + 1; }
  int suspended() const { return suspended_; }
  int resumed() const { return resumed_; }

 private:
  Answer Now() const { return look_ < script_.size() ? script_[look_] : Answer::kEnded; }
  std::vector<Answer> script_;
  size_t look_ = 0;
  int suspended_ = 0;
  int resumed_ = 0;
};

// The hand-over gives the reference back at the first look that finds the
// thread outside the library or ended, never before: a thread that refuses
// to be looked at while it lives keeps it, and is looked at again until it
// has ended.
TEST(OsprelHandOver, GivesTheReferenceBackOnceTheCallingThreadIsOutsideOrEnded) {
  using A = Answer;
  const struct {
    const char* what;
    std::vector<Answer> script;  // the last entry is the look that lets the reference go
  } kRows[] = {
      {"the calling thread inside, then outside", {A::kInside, A::kInside, A::kOutside}},
      {"the calling thread ended before the first look", {A::kEnded}},
      {"suspending refused, then the thread ended", {A::kSuspendRefused, A::kEnded}},
      {"reading the context refused, then the thread ended", {A::kContextRefused, A::kEnded}},
      {"refused while the thread lives: kept, then given back once it ends",
       {A::kSuspendRefused, A::kContextRefused, A::kInside, A::kContextRefused, A::kSuspendRefused, A::kEnded}},
      {"refused while the thread lives, then seen outside",
       {A::kContextRefused, A::kSuspendRefused, A::kOutside}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    ScriptedThread thread(row.script);
    resdown::WaitUntilLeft(thread, kBegin, kEnd);
    EXPECT_EQ(thread.looks(), row.script.size()) << "the reference went back at another look";
    EXPECT_EQ(thread.resumed(), thread.suspended()) << "a suspended thread stays suspended";
  }
}

// One step of the calls' count: a call begins (expected: whether it takes a
// reference for the module; it does when asked), a call ends (expected: the
// references it hands over), or the last hand-over could not start.
enum class Step { kBegin, kEnd, kHandOverRefused };

// References whose hand-over could not start stay the module's own and go
// with the next hand-over: none is ever dropped by the thread that ended the
// use (which runs the module's code), none is lost, none is taken twice.
TEST(OsprelHandOver, ReferencesNotHandedOverGoWithTheNextHandOver) {
  using S = Step;
  struct Move {
    Step step;
    long expected;  // kBegin: 1 when a reference is taken; kEnd: the references handed over
  };
  const struct {
    const char* what;
    std::vector<Move> moves;
  } kRows[] = {
      {"one call", {{S::kBegin, 1}, {S::kEnd, 1}}},
      {"overlapping calls share one reference", {{S::kBegin, 1}, {S::kBegin, 0}, {S::kEnd, 0}, {S::kEnd, 1}}},
      {"a refused hand-over waits for the next last use",
       {{S::kBegin, 1}, {S::kEnd, 1}, {S::kHandOverRefused, 1}, {S::kBegin, 0}, {S::kEnd, 1}}},
      {"a call begun before the refusal took its own: both go back together",
       {{S::kBegin, 1}, {S::kEnd, 1}, {S::kBegin, 1}, {S::kHandOverRefused, 1}, {S::kEnd, 2}}},
      {"refused twice, then handed over",
       {{S::kBegin, 1}, {S::kEnd, 1}, {S::kBegin, 1}, {S::kHandOverRefused, 1}, {S::kEnd, 2},
        {S::kHandOverRefused, 2}, {S::kBegin, 0}, {S::kEnd, 2}}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    resdown::OwnReferences references;
    for (size_t i = 0; i < row.moves.size(); ++i) {
      const Move& move = row.moves[i];
      switch (move.step) {
        case Step::kBegin: {
          const bool take = references.Begin();
          EXPECT_EQ(take ? 1 : 0, move.expected) << "move " << i;
          if (take) references.Took();
          break;
        }
        case Step::kEnd:
          EXPECT_EQ(references.End(), move.expected) << "move " << i;
          break;
        case Step::kHandOverRefused:
          references.NotHandedOver(move.expected);
          break;
      }
    }
  }
}

template <typename Fn>
Fn Find(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool OsprelLoaded() { return GetModuleHandleA(OSPREL_DLL) != nullptr; }

DWORD WINAPI StopAndEnd(void* stop) {
  reinterpret_cast<StopFn>(stop)(kUnknownId);
  return 0;
}

// A host thread calls NN_Stop and ends at once, and the host frees the
// library: each time the library is gone soon after, whether the hand-over
// looked at the thread while it ran, while it was ending or once it had ended.
TEST(OsprelLife, ACallerThatEndsAtOnceLeavesTheLibraryToItsUnload) {
  constexpr int kCycles = 300;
  ASSERT_FALSE(OsprelLoaded()) << "the library is held loaded";
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    HMODULE library = LoadLibraryA(OSPREL_DLL);
    ASSERT_NE(library, nullptr) << "cycle " << cycle;
    const auto stop = Find<StopFn>(library, "NN_Stop");
    ASSERT_NE(stop, nullptr);
    const base::OwnedHandle caller(CreateThread(nullptr, 0, StopAndEnd, reinterpret_cast<void*>(stop), 0, nullptr));
    ASSERT_TRUE(caller.valid());
    ASSERT_EQ(WaitForSingleObject(caller.get(), testtime::Scaled(kUnloadBoundMs)), WAIT_OBJECT_0);
    FreeLibrary(library);
    ASSERT_TRUE(listtest::WaitUntil([] { return !OsprelLoaded(); }, kUnloadBoundMs))
        << "the library stays loaded after cycle " << cycle;
  }
}

// One load with the exports used on this (living) thread: a download and a
// stop; the library freed and its unload waited for.
::testing::AssertionResult LoadUseAndFree(const std::string& urls, const std::string& folder) {
  HMODULE library = LoadLibraryA(OSPREL_DLL);
  if (library == nullptr) return ::testing::AssertionFailure() << "not loaded";
  const auto stop = Find<StopFn>(library, "NN_Stop");
  const auto down = Find<DownFn>(library, "NN_Down");
  const int downloaded = down ? down(urls.c_str(), folder.c_str(), nullptr, 1, 500) : 0;
  const int stopped = stop ? stop(kUnknownId) : 0;
  FreeLibrary(library);
  if (downloaded != 1 || stopped != 1) {
    return ::testing::AssertionFailure() << "NN_Down gave " << downloaded << ", NN_Stop " << stopped;
  }
  if (!listtest::WaitUntil([] { return !OsprelLoaded(); }, kUnloadBoundMs)) {
    return ::testing::AssertionFailure() << "the library stays loaded";
  }
  return ::testing::AssertionSuccess();
}

// Loads and frees with calls on a host thread that lives on: after each
// unload the handles and threads of the process are those of before (the
// records a runtime keeps of the threads that called in go with the library).
TEST(OsprelLife, LoadsAndFreesWithCallsOnALivingThreadLeaveNoHandleOrThread) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  constexpr int kCycles = 10;
  ASSERT_FALSE(OsprelLoaded()) << "the library is held loaded";
  const testcounts::HeldLibraries imports(kOsprelSystemImports);
  const std::string name = listtest::UniqueName("cycles") + ".bin";
  const std::string urls = listtest::Serve(name, listtest::PatternBytes(4000, 5)) + "\r\n";
  // A first round: what the process keeps whatever osprel does (the
  // system's own first-use state) is open before the count starts.
  ASSERT_TRUE(LoadUseAndFree(urls, listtest::FreshFolder("cycles")));
  const uintptr_t firstHandle = testcounts::FreshHandleValue();
  const int threads = testcounts::ProcessThreads();
  const DWORD firstFreeSlot = testcounts::FirstFreeTlsSlot();
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    ASSERT_TRUE(LoadUseAndFree(urls, listtest::FreshFolder("cycles"))) << "cycle " << cycle;
  }
  // The hand-over thread ends right after the unload.
  EXPECT_TRUE(listtest::WaitUntil([&] { return testcounts::ProcessThreads() <= threads; }, kUnloadBoundMs))
      << testcounts::ProcessThreads() - threads << " threads more than before";
  EXPECT_EQ(testcounts::FirstFreeTlsSlot(), firstFreeSlot) << "a thread-local storage slot stays taken";
  const uintptr_t lastHandle = testcounts::FreshHandleValue();
  EXPECT_LE(lastHandle, firstHandle) << "about " << (lastHandle - firstHandle) / 4 << " handles left open by "
                                     << kCycles << " loads";
}

}  // namespace
