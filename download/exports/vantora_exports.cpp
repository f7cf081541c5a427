// The download entry points of vantora's build of the library.
#include <windows.h>

#include "download/down_api.h"
#include "download/policy.h"
#include "entry_core.h"

namespace {

// This build's policy is in force before any of the program's own code runs.
struct PolicyChoice {
  PolicyChoice() { down::SetActivePolicy(down::kVantoraPolicy); }
};
PolicyChoice g_policyChoice;

}  // namespace

extern "C" int WINAPI NN_Down_nn(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  return down::RunListDownload(urls, folder, progressWindow, id, periodMs, down::kVantoraPolicy);
}

extern "C" int WINAPI NN_Down_n1(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  return down::RunMirrorDownload(urls, folder, progressWindow, id, periodMs, down::kVantoraPolicy);
}

extern "C" int WINAPI NN_Stop(int id) { return down::StopJob(id); }
