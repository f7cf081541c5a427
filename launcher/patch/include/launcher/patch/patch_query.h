// The exchange with one patch server and the choice among the servers of the
// patcher's SocketConfig.ini.
#pragma once

#include <string>

#include "download/stop_flag.h"

// Set by the cancel thread: pending patch-server queries give up within one
// wait slice. Cleared by the update and version-check threads at their start.
extern down::StopFlag g_bStopPatchQuery;

namespace launcher {

constexpr int kPatchAnswerMax = 255;       // bytes taken from the one receive
constexpr int kPatchConnectSeconds = 5;    // per connection try, and the answer wait
constexpr int kPatchConnectTries = 5;
constexpr size_t kServerEntryMax = 260;    // one SocketConfig.ini entry, terminator included

// Asks the server at the dotted IPv4 address which patch follows version.
// Returns a PatchAnswer code; *answer as ClassifyPatchAnswer gives it. A
// missing or non-dotted address (no name is looked up) or port 0 gives -1
// before any connect; a set g_bStopPatchQuery gives -1. The request is the
// version's decimal digits alone; the answer is one receive of at most
// kPatchAnswerMax bytes.
int QueryPatchServer(const char* address, int port, int version, std::wstring* answer);

// Asks [Group1]'s servers of <programFolder>\Morrowgate\SocketConfig.ini in
// order until one answers, then [Server]'s; [Server]'s result replaces
// [Group1]'s when it lists at least one entry. UPDATE: *nextVersion is the
// version in the patch file's name and *url the patch URL; READY:
// *nextVersion := version; otherwise both are left alone. The file is read
// afresh on every call.
int QuerySocketServers(const std::wstring& programFolder, int version, int* nextVersion, std::wstring* url);

// "<programFolder>\Morrowgate\SocketConfig.ini", doubled backslashes made single.
std::wstring SocketConfigPath(const std::wstring& programFolder);

}  // namespace launcher
