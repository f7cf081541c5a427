/*
 * Drives one http exchange over an HttpConnection. SendGet and SendPost build the request bytes
 * and send them whole. ReadHead fills the connection's bounded buffer until ParseResponseHead
 * reports a complete head, and OpenHttpGet chains connect, send and head read for each hop,
 * reconnecting on a 301. Every ReadHead resets the buffer and head, so body bytes that came with a
 * head stay readable only until the next ReadHead on that connection.
 */
#include "http_exchange.h"

#include <algorithm>
#include <string>

#include "failure_report.h"
#include "http_request.h"

namespace down {

HeadResult ReadHead(HttpConnection* c, const StopFlag* stop, const StopFlag* partStop) {
  c->received = 0;
  c->head = ResponseHead();
  const int timeoutMs = RecvTimeoutMs(kRecvSeconds);
  const int deadlineMs = AnswerDeadlineMs();
  const DWORD begin = GetTickCount();
  for (;;) {
    // The buffer holds kHeadMax bytes and the parse reports kTooLong once received reaches that,
    // so room never falls to zero on a later round.
    const int room = static_cast<int>(sizeof c->buffer - c->received);
    // The unsigned tick difference survives GetTickCount wrapping; e.g. with a 20000 ms deadline
    // and 19500 ms gone, left is 500 and the wait is min(timeout, 500).
    const int left = deadlineMs - static_cast<int>(GetTickCount() - begin);
    const int n = left > 0 ? RecvSome(c->socket.get(), c->buffer + c->received, room, std::min(timeoutMs, left),
                                      stop, partStop)
                           : -1;
    // Close, failure, timeout, stop and an expired deadline all land here, and they are told apart
    // only by whether any byte arrived.
    if (n <= 0) return c->received == 0 ? HeadResult::kNoAnswer : HeadResult::kNoHeadEnd;
    c->received += static_cast<size_t>(n);
    // The whole received text is parsed again each round, not just the new bytes.
    switch (ParseResponseHead(c->buffer, c->received, &c->head)) {
      case HeadParse::kComplete:
        return HeadResult::kOk;
      case HeadParse::kIncomplete:
        break;
      case HeadParse::kTooLong:
        return HeadResult::kNoHeadEnd;
      case HeadParse::kMalformed:
        return HeadResult::kMalformed;
    }
  }
}

// Reads one byte: true only when RecvSome returns 0; a byte that does arrive is consumed and the
// result is false.
bool BodyEndsHere(HttpConnection* c, const StopFlag* stop, const StopFlag* partStop) {
  char probe[1];
  return RecvSome(c->socket.get(), probe, sizeof probe, RecvTimeoutMs(kRecvSeconds), stop, partStop) == 0;
}

bool SendGet(SOCKET s, const char* host, const char* path, int64_t first, int64_t count) {
  std::string request;
  if (!BuildGetRequest(host, path, first, count, &request)) return false;
  return SendAll(s, request.data(), static_cast<int>(request.size()));
}

bool SendPost(SOCKET s, const char* host, const char* path, const char* body) {
  std::string request;
  if (!BuildPostRequest(host, path, body, &request)) return false;
  return SendAll(s, request.data(), static_cast<int>(request.size()));
}

// The loop runs kMaxRedirects + 1 times, so with 5 it makes at most 6 requests. A Location must be
// an absolute http URL, because SplitHttpUrl refuses anything else.
bool OpenHttpGet(const char* url, ConnectWith with, const StopFlag* stop, const char* recordUrl, HttpConnection* c) {
  std::string current = url ? url : "";
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    char host[kHostMax];
    char path[kPathMax];
    int port = 0;
    if (!SplitHttpUrl(current.c_str(), host, &port, path)) return false;
    if (recordUrl) RecordFailureTarget(host, port, recordUrl);
    const int rc = with == ConnectWith::kPlain
                       ? ConnectWithTimeout(c->socket.out(), kConnectSeconds, kConnectTries, host, port)
                       : ConnWithTime(c->socket.out(), kConnectSeconds, kConnectTries, host, port, stop);
    if (rc != 0) return false;
    if (!SendGet(c->socket.get(), host, path, 0, 0)) return false;
    if (ReadHead(c, stop, nullptr) != HeadResult::kOk) return false;
    const int status = c->head.status;
    if (status == 301) {
      if (!c->head.hasLocation) return false;
      current = c->head.location;
      // The next hop connects through the same ScopedSocket, so the old socket is closed first.
      c->socket.Close();
      continue;
    }
    // Statuses other than 301 are not followed, so a 302 or 307 ends here as false.
    return status >= 200 && status <= 299;
  }
  return false;  // too many redirects
}

}  // namespace down
