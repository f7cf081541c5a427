// HTTP/1.1 over plain sockets: URL split, size queries, whole-file fetch and
// the fire-and-forget request sender.
#pragma once

#include <cstddef>
#include <cstdint>

#include "download/stop_flag.h"

namespace down {

constexpr size_t kHostMax = 1024;  // host buffer, terminator included
constexpr size_t kPathMax = 1024;  // path buffer, terminator included

enum Protocol : int { kProtoNone = 0, kProtoHttp = 1, kProtoFtp = 2 };

// kProtoHttp for "http://", kProtoFtp for "ftp://" (scheme in either case), else kProtoNone.
int JudgeProtocol(const char* url);

// Splits "http://host[:port]/path". Returns 1 on success, 0 when there is no
// slash behind the host or a part does not fit its buffer.
int SplitHttpUrl(const char* url, char (&host)[kHostMax], int* port, char (&path)[kPathMax]);

// Remote size of url or -1. Records server, port and url in DownFailureInfo;
// connects with the job's stop flag (8 s, 15 tries).
int64_t HttpGetSize(const char* url, const StopFlag* stopFlag);
// The same without stop flag and without touching DownFailureInfo.
int64_t HttpGetSizePlain(const char* url);
// Sum of the sizes of a "\r\n"-separated list (a failed query adds -1);
// -1 when the library is not initialised.
int64_t GetUrlListSize(const char* urls, const StopFlag* stopFlag);

// Percent done (0..100) after each receive; may be null.
using HttpProgressFn = void (*)(double percent);
// Downloads the whole url into filePath (folder is created first). True only
// when every byte arrived and was written. topFolder: the folder the caller
// knows (play's install folder) that folder and filePath lie below, or null
// for folder itself; the folders below it are made one at a time and a link
// among them fails the fetch before anything is written.
bool HttpGetToFile(const char* url, const char* folder, const char* filePath, HttpProgressFn progress,
                   const char* topFolder = nullptr);

// Sends one GET (useGet != 0) or one POST with body and drops the answer.
// Returns false only for a URL that does not split; true after the connect
// tries even when no try succeeded.
bool SendHttpRequest(const char* url, int useGet, const char* body);
// The launcher's GET-only form.
bool SendHttpRequest(const char* url);

}  // namespace down
