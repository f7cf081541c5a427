// A fake game client for what osprel decides once per process. Arguments:
//   osprel_child <osprel.dll> <root folder> [crash]
// Loads the library, initialises the request-queue object with the root
// folder, runs one push phase and waits for its check-list step, and with
// "crash" then faults.
// Exit code 0 when everything ran, 2 when the library or export was missing.
#include <windows.h>

#include "IQ7NetRes.h"
#include "time_factor.h"

namespace {

// Tells the main thread that the check-list step has ended.
class StepListener final : public IQ7NetResListener {
 public:
  StepListener() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~StepListener() { CloseHandle(done_); }
  void OnVerifyFilePrepared(bool) override { SetEvent(done_); }
  void Wait() { WaitForSingleObject(done_, testtime::Scaled(10000)); }

 private:
  HANDLE done_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) return 2;
  auto create = reinterpret_cast<CreateNetResDownFn>(reinterpret_cast<void*>(GetProcAddress(library, "CreateNetResDown")));
  if (create == nullptr) return 2;
  IQ7NetResDown* net = create();
  StepListener listener;
  net->Init(argv[2], &listener);
  if (net->LockPushBuffer()) net->UnLockPushBuffer();
  listener.Wait();
  if (argc > 3 && lstrcmpA(argv[3], "crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;  // an access violation outside osprel
  }
  net->Uninit();
  return 0;
}
