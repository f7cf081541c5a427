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

// Receives up to want bytes into buffer: waits at most seconds for each read,
// stops on a stop flag, a closed connection or an error. Calls onBytes after
// every chunk. Returns the number of bytes received.
int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, ByteCallback onBytes,
          void* context);
int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, const StopFlag* partStop,
          ByteCallback onBytes, void* context);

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
  void Close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

}  // namespace down
