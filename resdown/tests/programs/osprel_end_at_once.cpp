// A host that ends its process right after an export call, while osprel's
// hand-over of the call's reference may be looking at the calling thread.
// Arguments:
//   osprel_end_at_once <osprel.dll> <spin microseconds>
// Loads the library, calls NN_Stop of an unknown id on the main thread, spins
// for the given time (which moves the process's end across the hand-over's
// looks from one run to the next) and ends the process. Exit code 0 when the
// call gave 1, 1 when it did not, 2 when the library or export was missing; a
// process that does not end is the fault.
#include <windows.h>

#include <cstdlib>

namespace {

using StopFn = int(WINAPI*)(int);
constexpr int kUnknownId = 5;

// Busy until microseconds have passed: a sleep would give the hand-over the
// processor at once, and its looks would always come before the end.
void Spin(long long microseconds) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < microseconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) return 2;
  const auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(library, "NN_Stop")));
  if (stop == nullptr) return 2;
  const int stopped = stop(kUnknownId);
  Spin(std::atoll(argv[2]));
  ExitProcess(stopped == 1 ? 0 : 1);
}
