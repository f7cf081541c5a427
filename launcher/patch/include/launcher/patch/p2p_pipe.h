// The stop request to the outside peer-download program over its named pipe.
#pragma once

#include <windows.h>

#include <cstdint>

namespace launcher {

constexpr wchar_t kP2PPipeName[] = L"\\\\.\\pipe\\P2PDownPipe";
constexpr int32_t kP2PStopCommand = 1339;
constexpr DWORD kP2PReplyPieceMax = 204800;  // bytes per read of the reply
// How long a stop request waits for a busy pipe: a peer that keeps it busy
// longer is skipped, so a cancel never waits on it for good.
constexpr DWORD kP2PBusyWaitMs = 3000;

// The 12-byte stop request, little-endian on the wire.
struct P2PStopRequest {
  int32_t command;   // kP2PStopCommand
  int32_t reserved;  // 0
  int32_t jobId;
};
static_assert(sizeof(P2PStopRequest) == 12, "three int32, no padding");

// One request-reply exchange on kP2PPipeName, in message mode: waits up to
// kP2PBusyWaitMs (the road's test settings may change it) while every
// instance is busy; the reply is read in pieces of at most kP2PReplyPieceMax
// bytes and dropped. True when the last read delivered bytes; false when the
// pipe cannot be opened (no peer, or still busy: traced), set to message mode
// or written, or a read fails. The pipe is opened for identification only: its server
// cannot act as the launcher's user.
bool P2PPipeTransact(const void* request, DWORD size);

// Sends the stop request for jobId; P2PPipeTransact's result.
bool SendP2PStop(int jobId);

}  // namespace launcher
