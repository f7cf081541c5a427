// Connects with time-outs and tries, and the exact-count receive.
#pragma once

#include <winsock2.h>

#include <cstdint>

#include "download/stop_flag.h"

namespace down {

// Called with the amount of every received chunk (the job's byte counter).
using ByteCallback = void (*)(int32_t amount, void* context);

// Plain connect: no stop flag; records and reports failures (when the policy
// reports failures). 0 connected (socket in *out, blocking, with send/receive
// time-outs), -1 failed.
int ConnectWithTimeout(SOCKET* out, int seconds, int tries, const char* host, int port);
// With the job's stop flag; records and reports failures; writes trace lines.
int ConnWithTime(SOCKET* out, int seconds, int tries, const char* host, int port, const StopFlag* stop);
// With the job's and the part's stop flags; writes trace lines; records nothing.
int ConnWithTime(SOCKET* out, int seconds, int tries, const char* host, int port, const StopFlag* stop,
                 const StopFlag* partStop);

// The limits of one answer beyond each read's wait, so that a peer that sends
// a byte now and then never holds a try for hours: its whole head must arrive
// within the answer deadline (four 8-second read waits), and its body must
// bring at least kMinPaceBytes within every span of that length.
constexpr int kAnswerDeadlineMs = 32000;
constexpr int kMinPaceBytes = 1024;
// kAnswerDeadlineMs, or the test settings' value.
int AnswerDeadlineMs();

// The pace of one answer's body over all its receives: at least kMinPaceBytes
// within every span of AnswerDeadlineMs(), the first span from construction.
// Used on one thread.
class BodyPace {
 public:
  BodyPace();
  // The wait for the next read: timeoutMs, or less when the span ends sooner
  // and has not brought its bytes yet; -1 when a span ended without them.
  int NextWait(int timeoutMs);
  void Count(int bytes) { spanBytes_ += bytes; }

 private:
  int spanMs_;
  DWORD spanStart_;
  int64_t spanBytes_ = 0;
};

// Receives up to want bytes into buffer: waits at most seconds for each read,
// stops on a stop flag, a closed connection or an error, and when the bytes
// come slower than a body's pace (BodyPace, over this call). Calls onBytes
// after every chunk. Returns the number of bytes received.
int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, ByteCallback onBytes,
          void* context);
int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, const StopFlag* partStop,
          ByteCallback onBytes, void* context);
// As RecvN, keeping pace over every receive of one answer's body: a caller
// that takes a short receive and asks again is held to the same spans.
// partStop may be null.
int RecvPaced(SOCKET s, char* buffer, int want, int seconds, const StopFlag* stop, const StopFlag* partStop,
              ByteCallback onBytes, void* context, BodyPace* pace);

// Most bytes one recv call asks for. Larger than a list-download block, so a
// receive takes all that the block still has room for: under wine every recv
// costs a server round trip, and a 64 KiB cap (three full reads and one 8 KiB
// tail per 200 KiB block) ran at 0.7x a plain 64 KiB loop, uncapped at 1.5x.
constexpr int kRecvChunkMax = 256 * 1024;
// Longest single wait inside the transport: stop flags are checked at least
// this often.
constexpr int kWaitSliceMs = 250;

// One receive of at most capacity bytes, waiting up to timeoutMs for data
// (in slices, watching both stop flags; either may be null). Returns the byte
// count, 0 when the peer closed, -1 on time-out, stop or error.
int RecvSome(SOCKET s, char* buffer, int capacity, int timeoutMs, const StopFlag* stop, const StopFlag* partStop);

// Receive wait in ms for a caller's seconds (honours the test settings).
int RecvTimeoutMs(int seconds);

// Sends all of data (blocking socket). False when the connection failed.
bool SendAll(SOCKET s, const char* data, int length);

// RAII socket.
class ScopedSocket {
 public:
  ScopedSocket() = default;
  explicit ScopedSocket(SOCKET s) : s_(s) {}
  ~ScopedSocket() { Close(); }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  SOCKET get() const { return s_; }
  SOCKET* out() { Close(); return &s_; }
  // Gives up ownership without closing.
  SOCKET release() {
    SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }
  void Close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

}  // namespace down
