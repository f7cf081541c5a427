// A host whose library calls osprel's NN_Stop from its entry at every thread
// attach and detach (osprel_attach_caller.dll). Arguments:
//   osprel_attach_calls <osprel.dll> <caller.dll> rounds <looping callers>
//     kRounds rounds of kRoundThreads short threads, beside threads that call
//     NN_Stop in a loop; each round must end within kRoundBoundMs
//   osprel_attach_calls <osprel.dll> <caller.dll> watch <most threads more>
//     one short thread; then the process's threads, counted for kWatchMs,
//     must stay within the given number above their count before the arm
// Both then disarm the library, and osprel must unload within kUnloadBoundMs.
// Exit codes: 0 fine, 2 a missing library, export or argument, 3 a round
// that did not end or too many threads, 4 osprel stayed loaded. After a
// round that did not end (the loader lock stays held) or too many threads
// the process is ended at once, without the loader's own end.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/handles.h"
#include "process_counts.h"
#include "state_wait.h"
#include "time_factor.h"

namespace {

using ArmFn = int (*)(const char*);
using DisarmFn = void (*)();
using StopFn = int(WINAPI*)(int);
constexpr int kUnknownId = 5;

constexpr int kRounds = 10;
constexpr int kRoundThreads = 20;
constexpr DWORD kRoundBoundMs = 10000;  // a hang guard: a round of short threads ends within milliseconds
constexpr DWORD kWatchMs = 2000;
constexpr DWORD kWatchStepMs = 10;
constexpr DWORD kUnloadBoundMs = 5000;  // a hang guard: the unload follows within milliseconds

template <typename Fn>
Fn Find(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

DWORD WINAPI DoNothing(void*) { return 0; }

struct Loop {
  StopFn stop = nullptr;
  std::atomic<bool> going{true};
};

DWORD WINAPI CallInALoop(void* parameter) {
  Loop* loop = static_cast<Loop*>(parameter);
  while (loop->going.load()) loop->stop(kUnknownId);
  return 0;
}

[[noreturn]] void EndNow(UINT code) {
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);  // only should the termination be refused
}

// One round: its threads attach and detach, each time calling from the
// entry, and all of them end within the bound.
bool RunRound(int round) {
  std::vector<base::OwnedHandle> threads;
  std::vector<HANDLE> waited;
  for (int i = 0; i < kRoundThreads; ++i) {
    threads.emplace_back(CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr));
    if (!threads.back().valid()) return false;
    waited.push_back(threads.back().get());
  }
  if (WaitForMultipleObjects(kRoundThreads, waited.data(), TRUE, testtime::Scaled(kRoundBoundMs)) != WAIT_OBJECT_0) {
    std::printf("round %d: its short threads did not end within %lu ms\n", round,
                static_cast<unsigned long>(testtime::Scaled(kRoundBoundMs)));
    std::fflush(stdout);
    EndNow(3);
  }
  return true;
}

int Rounds(StopFn stop, int loopers) {
  Loop loop;
  loop.stop = stop;
  std::vector<base::OwnedHandle> callers;
  for (int i = 0; i < loopers; ++i) {
    callers.emplace_back(CreateThread(nullptr, 0, CallInALoop, &loop, 0, nullptr));
    if (!callers.back().valid()) return 2;
  }
  for (int round = 1; round <= kRounds; ++round) {
    if (!RunRound(round)) return 2;
  }
  loop.going.store(false);
  for (const auto& caller : callers) WaitForSingleObject(caller.get(), INFINITE);
  return 0;
}

int Watch(int before, int mostMore) {
  const base::OwnedHandle first(CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr));
  if (!first.valid()) return 2;
  WaitForSingleObject(first.get(), INFINITE);
  int most = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kWatchMs) {
    const int now = testcounts::ProcessThreads();
    if (now > most) most = now;
    Sleep(kWatchStepMs);
  }
  if (most - before > mostMore) {
    std::printf("up to %d threads more than before the arm (at most %d expected)\n", most - before, mostMore);
    std::fflush(stdout);
    EndNow(3);  // the threads go on growing
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const char* osprel = argv[1];
  const HMODULE caller = LoadLibraryA(argv[2]);
  if (caller == nullptr) return 2;
  const auto arm = Find<ArmFn>(caller, "ArmAttachCalls");
  const auto disarm = Find<DisarmFn>(caller, "DisarmAttachCalls");
  if (arm == nullptr || disarm == nullptr) return 2;
  const int before = testcounts::ProcessThreads();
  if (!arm(osprel)) return 2;
  const auto stop = Find<StopFn>(GetModuleHandleA(osprel), "NN_Stop");
  if (stop == nullptr) return 2;
  int result = 2;
  if (std::strcmp(argv[3], "rounds") == 0) {
    result = Rounds(stop, std::atoi(argv[4]));
  } else if (std::strcmp(argv[3], "watch") == 0) {
    result = Watch(before, std::atoi(argv[4]));
  }
  disarm();
  if (result != 0) return result;
  if (!testsupport::WaitUntil([osprel] { return GetModuleHandleA(osprel) == nullptr; }, kUnloadBoundMs)) {
    std::printf("osprel stayed loaded after the disarm\n");
    std::fflush(stdout);
    return 4;
  }
  return 0;
}
