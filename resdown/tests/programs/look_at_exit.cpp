// Ends its process while another of its threads looks at the ending thread
// again and again, as osprel's hand-over looks at a calling thread that may
// end the process at once. Arguments:
//   look_at_exit <milliseconds>
// Starts kLookers lookers (each looks 1 ms apart, as the hand-over does; more
// than one make a look during the end more likely), lets them look for the
// given time and ends the process. Exit code 0; a process that does not
// end is the fault.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "thread_leave.h"

namespace {

constexpr int kLookers = 8;

DWORD WINAPI LookForEver(void* thread) {
  resdown::SystemThreadLook look(static_cast<HANDLE>(thread));
  // The whole address space: the thread is always inside, the looks never end.
  resdown::WaitUntilLeft(look, 0, UINTPTR_MAX);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | SYNCHRONIZE, FALSE, 0)) {
    return 2;
  }
  for (int i = 0; i < kLookers; ++i) {
    if (CreateThread(nullptr, 0, LookForEver, self, 0, nullptr) == nullptr) return 2;
  }
  Sleep(static_cast<DWORD>(std::atoi(argv[1])));
  ExitProcess(0);
}
