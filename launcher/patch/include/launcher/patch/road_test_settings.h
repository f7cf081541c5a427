// Test-only settings of the patch road (not exported): the shipped values are
// the defaults. Tests shrink the fixed pauses and hold the road at named
// points to give a cancel exactly there.
#pragma once

#include "launcher/patch/p2p_pipe.h"

namespace launcher {

// Where the update road calls the test hook (on the update thread).
enum class RoadPoint {
  kCollected,         // after the full collection, before the stop mark is reset
  kListDownloadCall,  // in CGameUpdate::DownloadPatch, right before NN_Down_nn registers the job
  kUnpackCall,        // in CGameUpdate::UnpackPatches, before the unpack job runs
  kWaitForCancel,     // at the road's start, before it waits for a cancel still at work
};

using RoadHook = void (*)(RoadPoint point, void* context);

struct RoadTestSettings {
  int clientPassPauseMs = 500;   // between the two passes over running game clients
  int unpackRetryPauseMs = 500;  // before the second unpack of a pass (many-patch road)
  int cancelPauseMs = 200;       // the cancel thread's last pause
  int listPeriodMs = 500;        // NN_Down_nn's progress period
  DWORD pipeBusyWaitMs = kP2PBusyWaitMs;
  RoadHook hook = nullptr;
  void* hookContext = nullptr;
};

RoadTestSettings& MutableRoadTestSettings();
const RoadTestSettings& CurrentRoadTestSettings();
// Calls the hook when one is set.
void RoadHookAt(RoadPoint point);

}  // namespace launcher
