// What the request-queue object needs from its process: configuration files,
// the debug log, the debugger output, the crash filter and the network's
// start and end. The DLL gives the
// Win32 forms; tests and the native stress run give recording ones.
#pragma once

#include <cstddef>

namespace resdown {

// Longest formatted log text; longer texts are cut to it. With its "\r\n" and
// terminator it fills the log's 16384-byte line buffer.
constexpr size_t kLogTextMax = 16381;

class IResDownHost {
 public:
  virtual ~IResDownHost() = default;
  // Installs the library's unhandled-exception filter for the whole process.
  virtual void InstallCrashFilter() = 0;
  // Decides once per process whether the debug log is on.
  virtual void OpenDebugLog() = 0;
  // One log line without its line end, at most kLogTextMax characters.
  virtual void WriteLog(const char* text) = 0;
  // A text for the debugger output, bypassing the log.
  virtual void DebugOutput(const char* text) = 0;
  // True when a file opens for reading.
  virtual bool FileExists(const char* path) = 0;
  // Reads [config] key of the ini file into out (empty default), cut to outSize - 1.
  virtual void ReadConfigText(const char* iniPath, const char* key, char* out, size_t outSize) = 0;
  // A use of the network: an object's, from its Init to its orderly end
  // (Uninit, or its destruction without one), or one call of a download
  // export, for the call's duration (NetworkUseHold). The first use starts
  // the socket library (again, after an earlier end); the end of the last use
  // undoes that start, paired with it, so other users of Winsock in the
  // process keep theirs. Each user ends only what it began.
  virtual void BeginNetworkUse() = 0;
  virtual void EndNetworkUse() = 0;
};

// One export call's use of the network, from the call's entry to its return:
// a download that runs across the last object's end keeps its sockets.
class NetworkUseHold {
 public:
  explicit NetworkUseHold(IResDownHost& host) : host_(host) { host_.BeginNetworkUse(); }
  ~NetworkUseHold() { host_.EndNetworkUse(); }
  NetworkUseHold(const NetworkUseHold&) = delete;
  NetworkUseHold& operator=(const NetworkUseHold&) = delete;

 private:
  IResDownHost& host_;
};

}  // namespace resdown
