// osprel's unload after its export calls: the reference a call keeps goes
// back once the calling thread has left the library's code, also when that
// thread cannot be looked at because it is ending; and a load and free
// leaves no handle and no thread behind, however many host threads called in.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "child_exit.h"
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

DWORD WINAPI WaitForEvent(void* event) { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

// Asks from a thread of its own whether another thread holds the loader lock.
// The thread and the lock's functions are made and looked up at once: a thread
// made or a look-up made while the lock is held would wait for it.
class LoaderLockAsker {
 public:
  LoaderLockAsker() : thread_([this] { Answer(); }) {}
  ~LoaderLockAsker() {
    Ask(true);
    thread_.join();
  }
  bool HeldElsewhere() { return Ask(false); }

 private:
  bool Ask(bool quit) {
    std::unique_lock<std::mutex> lock(mutex_);
    quit_ = quit;
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !asked_; });
    return held_;
  }
  void Answer() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return asked_; });
      if (quit_) break;
      held_ = loaderLock_.HeldElsewhere();
      asked_ = false;
      changed_.notify_all();
    }
    asked_ = false;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;  // guarded by mutex_
  bool quit_ = false;   // guarded by mutex_
  bool held_ = false;   // guarded by mutex_
  const resdown::LoaderLock loaderLock_;
  std::thread thread_;
};

// While a look has the thread suspended, the looking thread holds the loader
// lock, which the process's end takes before it ends the other threads: the
// look is never cut short by the end with the thread left suspended.
TEST(OsprelHandOver, ALookHoldsTheLoaderLockWhileTheThreadIsSuspended) {
  const base::OwnedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(release.valid());
  const base::OwnedHandle looked(CreateThread(nullptr, 0, WaitForEvent, release.get(), 0, nullptr));
  ASSERT_TRUE(looked.valid());
  LoaderLockAsker asker;
  {
    resdown::SystemThreadLook look(looked.get());
    EXPECT_FALSE(asker.HeldElsewhere()) << "before the look";
    ASSERT_TRUE(look.Suspend());
    uintptr_t at = 0;
    EXPECT_TRUE(look.ReadPlace(&at));
    EXPECT_TRUE(asker.HeldElsewhere()) << "while the thread is suspended";
    look.Resume();
    EXPECT_FALSE(asker.HeldElsewhere()) << "after the resume";
    ASSERT_TRUE(look.Suspend());
  }
  EXPECT_FALSE(asker.HeldElsewhere()) << "a look ended while suspended resumes the thread and lets the lock go";
  SetEvent(release.get());
  EXPECT_EQ(WaitForSingleObject(looked.get(), testtime::Scaled(kUnloadBoundMs)), WAIT_OBJECT_0)
      << "the looked-at thread was left suspended";
}

// Starts program with arguments (a child that ends on its own).
::testing::AssertionResult StartChild(const std::string& program, const std::string& arguments,
                                      base::OwnedHandle* process) {
  std::string command = "\"" + program + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return ::testing::AssertionFailure() << "not started (error " << GetLastError() << ")";
  }
  CloseHandle(started.hThread);
  process->Reset(started.hProcess);
  return ::testing::AssertionSuccess();
}

// A process ends although a thread of it looks at the ending thread again and
// again (as the hand-over looks at a caller that ends the process at once);
// and a host that ends its process right after an export call ends, wherever
// its end falls among the hand-over's looks. Runs kAtOnce children at a time,
// each given another moment for its end.
TEST(OsprelHandOver, AProcessEndsWhileItsEndingThreadIsLookedAt) {
  constexpr int kRuns = 48;
  constexpr int kAtOnce = 8;
  constexpr DWORD kEndBoundMs = 20000;  // a hang guard: a batch ends within seconds
  const struct {
    const char* what;
    std::string program;
    std::string firstArgument;
    int moments;  // the child's spin or look time runs from 0 to moments - 1
  } kRows[] = {
      {"eight lookers, the end after 0-29 ms", LOOK_AT_EXIT_EXE, "", 30},
      {"osprel's hand-over, the end 0-399 us after NN_Stop", OSPREL_END_AT_ONCE_EXE,
       std::string("\"") + OSPREL_DLL + "\" ", 400},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    int hung = 0;
    for (int first = 0; first < kRuns; first += kAtOnce) {
      std::vector<base::OwnedHandle> children(kAtOnce);
      std::vector<HANDLE> waited;
      for (int i = 0; i < kAtOnce; ++i) {
        const int moment = (first + i) * 7919 % row.moments;  // spread over the moments
        ASSERT_TRUE(StartChild(row.program, row.firstArgument + std::to_string(moment), &children[i]));
        waited.push_back(children[i].get());
      }
      // One bound for the whole batch: a hung child costs its batch the bound once.
      WaitForMultipleObjects(kAtOnce, waited.data(), TRUE, testtime::Scaled(kEndBoundMs));
      for (int i = 0; i < kAtOnce; ++i) {
        DWORD code = 2;
        if (WaitForSingleObject(children[i].get(), 0) != WAIT_OBJECT_0) {
          ++hung;
          TerminateProcess(children[i].get(), 99);
          WaitForSingleObject(children[i].get(), testtime::Scaled(kEndBoundMs));  // the end is asynchronous
          continue;
        }
        GetExitCodeProcess(children[i].get(), &code);
        EXPECT_EQ(code, 0u) << "run " << first + i;
      }
    }
    EXPECT_EQ(hung, 0) << "of " << kRuns << " processes never ended";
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

// A host library calls NN_Stop from its entry, under the loader lock, at
// every thread attach and detach (osprel_attach_calls with its library):
// beside threads that call in a loop, every round of short threads ends; the
// hand-over's own threads, whose attach and detach call too, stay few; and
// once the library is disarmed osprel unloads.
TEST(OsprelLife, CallsFromALibrarysEntryReturnAndTheLibraryStillUnloads) {
  constexpr DWORD kChildBoundMs = 120000;  // a hang guard: the child bounds its rounds itself
  const struct {
    const char* what;
    const char* arguments;
  } kRows[] = {
      {"one thread calling in a loop", "rounds 1"},
      {"three threads calling in a loop", "rounds 3"},
      {"calls on every thread: at most 8 threads more", "watch 8"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    base::OwnedHandle child;
    ASSERT_TRUE(StartChild(OSPREL_ATTACH_CALLS_EXE, std::string("\"") + OSPREL_DLL + "\" \"" +
                                                        OSPREL_ATTACH_CALLER_DLL + "\" " + row.arguments,
                           &child));
    DWORD code = 0;
    ASSERT_TRUE(testsupport::WaitChildExit(child.get(), &code, kChildBoundMs));
    const char* const kMeanings[] = {"", "", "no library, export or argument",
                                     "a round of short threads did not end, or the threads grew",
                                     "osprel stayed loaded after the disarm"};
    EXPECT_EQ(code, 0u) << (code < std::size(kMeanings) ? kMeanings[code] : "");
  }
}

}  // namespace
