// One http exchange on a socket: send a request, read the response head, and
// the redirect-following GET that the size queries and the whole-file fetch
// share.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <cstdint>

#include "download/http_client.h"
#include "download/stop_flag.h"
#include "http_response.h"
#include "socket_layer.h"

namespace down {

// Every connect of the http client: 8-second tries, 15 of them.
constexpr int kConnectSeconds = 8;
constexpr int kConnectTries = 15;
// Wait for each read of a response.
constexpr int kRecvSeconds = 8;

// A connected socket with the response head read into a bounded buffer; the
// body bytes that arrived with the head follow it in the buffer.
struct HttpConnection {
  ScopedSocket socket;
  char buffer[kHeadMax];
  size_t received = 0;
  ResponseHead head;

  const char* Body() const { return buffer + head.headLength; }
  size_t BodyBytes() const { return received - head.headLength; }
};

enum class HeadResult {
  kOk,
  kNoAnswer,   // nothing arrived, or the answer is not an http status line
  kNoHeadEnd,  // no blank line within kHeadMax bytes or the deadline (or the peer stopped sending)
  kMalformed,  // a head that cannot be trusted (bad Content-Length, ...)
};

// Reads until the blank line (at most kHeadMax bytes) on c->socket, within
// the answer deadline (AnswerDeadlineMs) from the call on.
HeadResult ReadHead(HttpConnection* c, const StopFlag* stop, const StopFlag* partStop);

// After the last byte a body without a length may have: true when the peer
// closed the connection there (no further byte came within a read's wait).
bool BodyEndsHere(HttpConnection* c, const StopFlag* stop, const StopFlag* partStop);

// Sends a GET (count 0: no range line). False when refused or not sent.
bool SendGet(SOCKET s, const char* host, const char* path, int64_t first, int64_t count);
// Sends a POST with body. False when the request exceeds its limit or was not sent.
bool SendPost(SOCKET s, const char* host, const char* path, const char* body);

enum class ConnectWith {
  kPlain,    // ConnectWithTimeout
  kJobStop,  // ConnWithTime with the job's stop flag
};

// GET url without range, following up to kMaxRedirects 301 answers. When
// recordUrl is given, every hop records its host and port with recordUrl in
// the failure record. True with c holding a 2xx head; false otherwise.
bool OpenHttpGet(const char* url, ConnectWith with, const StopFlag* stop, const char* recordUrl, HttpConnection* c);

}  // namespace down
