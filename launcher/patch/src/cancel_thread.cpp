#include <windows.h>

#include "download/down_api.h"
#include "launcher/patch/p2p_pipe.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/stop_mark.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"

namespace launcher {

DWORD WINAPI CancelDownloadThreadProc(LPVOID param) {
  auto* host = static_cast<IUpdateHost*>(param);
  if (!host) return 0;
  const int id = host->DownloadId();
  {
    // Every step acts on the road this cancel was made for: the next road
    // begins only after the last of them (the pipe's wait is bounded), and a
    // cancel that comes after a newer road began does nothing.
    const RoadCancelScope scope(CurrentRoad());
    if (!scope.ForItsRoad()) return 1;
    // First in memory: whatever the road does next, it sees the cancel.
    MarkRoadCancelled();
    g_bStopPatchQuery.store(1);
    NN_Stop(id);
    SendP2PStop(id);
    WriteStopMark(id, 1);
  }
  Sleep(static_cast<DWORD>(CurrentRoadTestSettings().cancelPauseMs));
  return 1;
}

}  // namespace launcher
