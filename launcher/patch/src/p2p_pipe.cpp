/*
 * Sends one request to the peer-download program's named pipe and drains its reply. The busy wait
 * is bounded by the test settings' pipeBusyWaitMs rather than the constant directly.
 */
#include "launcher/patch/p2p_pipe.h"

#include <vector>

#include "base/handles.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/road_test_settings.h"

namespace launcher {

bool P2PPipeTransact(const void* request, DWORD size) {
  const DWORD bound = CurrentRoadTestSettings().pipeBusyWaitMs;
  // The bound counts from the first try. Unsigned tick subtraction stays correct across a counter
  // wrap: with bound 3000 and 1200 ms gone, the wait is at most 1800 ms more.
  const DWORD begin = GetTickCount();
  base::OwnedHandle pipe;
  for (;;) {
    pipe.Reset(CreateFileW(kP2PPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) break;
    const DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY) {
      DebugTrace(L"P2PDownPipe: no peer (error %lu), request skipped", error);
      return false;
    }
    // Another client may take a freed instance first: the wait goes on
    // within the same bound.
    const DWORD waited = GetTickCount() - begin;
    // A wait that fails for a reason other than a timeout loops back to CreateFileW, which then
    // reports the missing peer itself.
    if (waited >= bound || (!WaitNamedPipeW(kP2PPipeName, bound - waited) && GetLastError() == ERROR_SEM_TIMEOUT)) {
      DebugTrace(L"P2PDownPipe: busy for %lu ms, request skipped", static_cast<unsigned long>(bound));
      return false;
    }
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;
  DWORD written = 0;
  if (!WriteFile(pipe.get(), request, size, &written, nullptr)) return false;
  std::vector<char> piece(kP2PReplyPieceMax);
  DWORD last = 0;
  for (;;) {
    DWORD got = 0;
    // A success ends the message. ERROR_MORE_DATA means the message is longer than one piece and
    // reading goes on. Only the final read's count is kept in last.
    if (ReadFile(pipe.get(), piece.data(), kP2PReplyPieceMax, &got, nullptr)) {
      last = got;
      break;
    }
    if (GetLastError() != ERROR_MORE_DATA) return false;
    last = got;
  }
  return last > 0;
}

bool SendP2PStop(int jobId) {
  const P2PStopRequest request{kP2PStopCommand, 0, jobId};
  return P2PPipeTransact(&request, sizeof request);
}

}  // namespace launcher
