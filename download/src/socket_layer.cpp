#include "socket_layer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "download/test_settings.h"
#include "download/trace.h"
#include "failure_report.h"
#include "module.h"
#include "recv_event_pool.h"

namespace down {

namespace {

// Trace texts in code page 936 ("timed out: %d tries", "timed out, giving up").
constexpr char kTryTimedOut[] = "\xb3\xac\xca\xb1\xa3\xba%d\xb4\xce\n";
constexpr char kGaveUp[] = "\xb3\xac\xca\xb1\xcd\xcb\xb3\xf6!\n";

// Which connect form runs: what it records and whether it writes trace lines.
struct ConnectForm {
  bool needsStop;  // the stop-flag forms refuse a missing flag
  bool reports;    // records DownFailureInfo and calls the hook
  bool traces;     // writes the per-try trace lines
};

bool AnyStopped(const StopFlag* a, const StopFlag* b) { return IsStopped(a) || IsStopped(b); }

int ConnectTimeoutMs(int seconds) {
  const int configured = CurrentTestSettings().connectTimeoutMs;
  if (configured >= 0) return configured;
  return seconds <= 0 ? 0 : seconds * 1000;
}

int ConnectTries(int tries) {
  const int configured = CurrentTestSettings().connectTries;
  return configured >= 0 ? configured : tries;
}

// IPv4 address of host: a dotted address as it is, else the first address
// name resolution gives. False when the name cannot be resolved.
bool ResolveHost(const char* host, in_addr* out) {
  unsigned long dotted = inet_addr(host);
  if (dotted != INADDR_NONE || std::strcmp(host, "255.255.255.255") == 0) {
    out->s_addr = dotted;
    return true;
  }
  hostent* entry = gethostbyname(host);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
  std::memcpy(&out->s_addr, entry->h_addr_list[0], sizeof out->s_addr);
  return true;
}

bool SetBlocking(SOCKET s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

enum class TryResult { kConnected, kFailed, kStopped, kSocketError };

// One connection try: a fresh non-blocking socket, connect, and a wait on the
// write set (connected) and the except set (refused: Windows reports a failed
// non-blocking connect only there) in slices that watch the stop flags.
TryResult TryConnect(SOCKET* out, const sockaddr_in& addr, int timeoutMs, const StopFlag* stop,
                     const StopFlag* partStop) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return TryResult::kSocketError;
  ScopedSocket owner(s);
  // The socket keeps these for its blocking sends and receives.
  const DWORD ioTimeout = static_cast<DWORD>(std::max(timeoutMs, 1));
  if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ioTimeout), sizeof ioTimeout) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ioTimeout), sizeof ioTimeout) != 0 ||
      !SetBlocking(s, false)) {
    return TryResult::kSocketError;
  }
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return TryResult::kFailed;
  }
  const DWORD begin = GetTickCount();
  for (;;) {
    if (AnyStopped(stop, partStop)) return TryResult::kStopped;
    const int elapsed = static_cast<int>(GetTickCount() - begin);
    const int left = timeoutMs - elapsed;
    if (left < 0) return TryResult::kFailed;
    const int slice = std::min(left, kWaitSliceMs);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{slice / 1000, (slice % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return TryResult::kFailed;
    if (ready > 0) {
      if (FD_ISSET(s, &failed) || !FD_ISSET(s, &writable)) return TryResult::kFailed;
      if (!SetBlocking(s, true)) return TryResult::kSocketError;
      *out = owner.release();
      return TryResult::kConnected;
    }
    if (left == 0) return TryResult::kFailed;
  }
}

int Connect(SOCKET* out, int seconds, int tries, const char* host, int port, const StopFlag* stop,
            const StopFlag* partStop, const ConnectForm& form) {
  if (!out) return -1;
  *out = INVALID_SOCKET;
  if (!host || !*host || port <= 0 || port > 65535) return -1;
  if (form.needsStop && !stop) return -1;
  if (!DownLibInitialised()) return -1;  // starts the socket library on first use
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  if (!ResolveHost(host, &addr.sin_addr)) {
    if (form.reports) RecordNameLookupFailed();
    return -1;
  }
  const int timeoutMs = ConnectTimeoutMs(seconds);
  const int tryCount = ConnectTries(tries);
  for (int attempt = 0; attempt < tryCount; ++attempt) {
    if (AnyStopped(stop, partStop)) return -1;
    switch (TryConnect(out, addr, timeoutMs, stop, partStop)) {
      case TryResult::kConnected:
        return 0;
      case TryResult::kSocketError:
      case TryResult::kStopped:
        return -1;
      case TryResult::kFailed:
        break;
    }
    if (form.traces) DownloadLog(kTryTimedOut, attempt);
    if (form.reports) ReportConnectTryFailed(attempt);
  }
  if (form.traces) DownloadLog(kGaveUp);
  return -1;
}

// Waits until s is readable, in slices that watch the stop flags.
// 1 readable, 0 time-out, -1 stopped or error.
int WaitReadable(SOCKET s, int timeoutMs, const StopFlag* stop, const StopFlag* partStop) {
  const DWORD begin = GetTickCount();
  for (;;) {
    if (AnyStopped(stop, partStop)) return -1;
    const int left = timeoutMs - static_cast<int>(GetTickCount() - begin);
    if (left < 0) return 0;
    const int slice = std::min(left, kWaitSliceMs);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{slice / 1000, (slice % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return -1;
    if (ready > 0) return 1;
    if (left == 0) return 0;
  }
}

enum class RecvResult { kData, kClosed, kError, kTimedOut, kStopped };

// One receive of at most capacity bytes. It is started as an overlapped
// receive: when data has arrived it completes at once (one system call, like
// a plain recv); otherwise it is waited for in slices that watch the stop
// flags, and cancelled on a stop or after timeoutMs.
RecvResult ReceiveOnce(SOCKET s, char* buffer, int capacity, int flags, int timeoutMs, const StopFlag* stop,
                       const StopFlag* partStop, int* received) {
  *received = 0;
  const PooledRecvEvent pooled;
  const WSAEVENT event = pooled.get();
  if (event == WSA_INVALID_EVENT) return RecvResult::kError;
  WSABUF slot{static_cast<ULONG>(capacity), buffer};
  WSAOVERLAPPED ov{};
  ov.hEvent = event;
  DWORD count = 0;
  DWORD ioFlags = static_cast<DWORD>(flags);
  if (WSARecv(s, &slot, 1, &count, &ioFlags, &ov, nullptr) == 0) {
    *received = static_cast<int>(count);
    return count > 0 ? RecvResult::kData : RecvResult::kClosed;
  }
  if (WSAGetLastError() != WSA_IO_PENDING) return RecvResult::kError;
  const DWORD begin = GetTickCount();
  RecvResult ending = RecvResult::kData;
  for (;;) {
    if (AnyStopped(stop, partStop)) {
      ending = RecvResult::kStopped;
      break;
    }
    const int left = timeoutMs - static_cast<int>(GetTickCount() - begin);
    if (left < 0) {
      ending = RecvResult::kTimedOut;
      break;
    }
    const DWORD wait = WaitForSingleObject(event, static_cast<DWORD>(std::min(left, kWaitSliceMs)));
    if (wait != WAIT_OBJECT_0 && wait != WAIT_TIMEOUT) {
      ending = RecvResult::kError;
      break;
    }
    // Only a completed receive ends the wait: the event may still be set by an
    // earlier receive that completed at once (then it is cleared), and the
    // check after each slice also catches a completion whose signal was
    // cleared that way.
    if (WSAGetOverlappedResult(s, &ov, &count, FALSE, &ioFlags) || WSAGetLastError() != WSA_IO_INCOMPLETE) break;
    if (wait == WAIT_OBJECT_0) WSAResetEvent(event);
  }
  // The buffer stays in use until the receive has ended: cancel and wait.
  if (ending != RecvResult::kData) CancelIoEx(reinterpret_cast<HANDLE>(s), &ov);
  BOOL finished;
  while (!(finished = WSAGetOverlappedResult(s, &ov, &count, TRUE, &ioFlags)) &&
         WSAGetLastError() == WSA_IO_INCOMPLETE) {
    WSAResetEvent(event);  // a stale signal; the completion sets it again
  }
  if (!finished) return ending != RecvResult::kData ? ending : RecvResult::kError;
  // A receive that completed while it was being cancelled keeps its bytes.
  *received = static_cast<int>(count);
  if (count > 0) return RecvResult::kData;
  return ending != RecvResult::kData ? ending : RecvResult::kClosed;
}

// Receives want bytes, up to kRecvChunkMax per receive, at pace.
int Receive(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop,
            const StopFlag* partStop, ByteCallback onBytes, void* context, BodyPace* pace) {
  if (!buffer || !stop || want <= 0) return 0;
  const int timeoutMs = RecvTimeoutMs(seconds);
  int got = 0;
  while (got < want && !AnyStopped(stop, partStop)) {
    const int wait = pace->NextWait(timeoutMs);
    if (wait < 0) break;
    int n = 0;
    const RecvResult result =
        ReceiveOnce(s, buffer + got, std::min(want - got, kRecvChunkMax), flags, wait, stop, partStop, &n);
    if (n > 0) {
      got += n;
      pace->Count(n);
      if (onBytes) onBytes(n, context);
    }
    if (result == RecvResult::kData) continue;
    if (result == RecvResult::kClosed || result == RecvResult::kError) DownloadLog("Failed recv\n");
    break;
  }
  return got;
}

}  // namespace

int RecvTimeoutMs(int seconds) {
  const int configured = CurrentTestSettings().recvTimeoutMs;
  if (configured >= 0) return configured;
  return seconds <= 0 ? 0 : seconds * 1000;
}

int AnswerDeadlineMs() {
  const int configured = CurrentTestSettings().answerDeadlineMs;
  return configured >= 0 ? configured : kAnswerDeadlineMs;
}

BodyPace::BodyPace() : spanMs_(AnswerDeadlineMs()), spanStart_(GetTickCount()) {}

int BodyPace::NextWait(int timeoutMs) {
  const DWORD now = GetTickCount();
  const int elapsed = static_cast<int>(now - spanStart_);
  if (spanBytes_ >= kMinPaceBytes) {
    if (elapsed < spanMs_) return timeoutMs;
    // The span kept its pace: the next one begins.
    spanStart_ = now;
    spanBytes_ = 0;
    return std::min(timeoutMs, spanMs_);
  }
  const int left = spanMs_ - elapsed;
  return left < 0 ? -1 : std::min(timeoutMs, left);
}

int ConnectWithTimeout(SOCKET* out, int seconds, int tries, const char* host, int port) {
  return Connect(out, seconds, tries, host, port, nullptr, nullptr, ConnectForm{false, true, false});
}

int ConnWithTime(SOCKET* out, int seconds, int tries, const char* host, int port, const StopFlag* stop) {
  return Connect(out, seconds, tries, host, port, stop, nullptr, ConnectForm{true, true, true});
}

int ConnWithTime(SOCKET* out, int seconds, int tries, const char* host, int port, const StopFlag* stop,
                 const StopFlag* partStop) {
  if (!partStop) return -1;
  return Connect(out, seconds, tries, host, port, stop, partStop, ConnectForm{true, false, true});
}

int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, ByteCallback onBytes,
          void* context) {
  BodyPace pace;
  return Receive(s, buffer, want, flags, seconds, stop, nullptr, onBytes, context, &pace);
}

int RecvN(SOCKET s, char* buffer, int want, int flags, int seconds, const StopFlag* stop, const StopFlag* partStop,
          ByteCallback onBytes, void* context) {
  if (!partStop) return 0;
  BodyPace pace;
  return Receive(s, buffer, want, flags, seconds, stop, partStop, onBytes, context, &pace);
}

int RecvPaced(SOCKET s, char* buffer, int want, int seconds, const StopFlag* stop, const StopFlag* partStop,
              ByteCallback onBytes, void* context, BodyPace* pace) {
  if (!pace) return 0;
  return Receive(s, buffer, want, 0, seconds, stop, partStop, onBytes, context, pace);
}

int RecvSome(SOCKET s, char* buffer, int capacity, int timeoutMs, const StopFlag* stop, const StopFlag* partStop) {
  if (!buffer || capacity <= 0) return -1;
  if (WaitReadable(s, timeoutMs, stop, partStop) != 1) return -1;
  const int n = recv(s, buffer, std::min(capacity, kRecvChunkMax), 0);
  return n < 0 ? -1 : n;
}

bool SendAll(SOCKET s, const char* data, int length) {
  int sent = 0;
  while (sent < length) {
    const int n = send(s, data + sent, length - sent, 0);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace down
