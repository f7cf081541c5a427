// The companion watcher: Update.exe beside play, started on two anonymous
// pipes before any window exists; its "Quit" ends play (and p2p.exe) at once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

class CUpdate {
 public:
  // Starts the companion and the reader, unless the command line is exactly
  // the module path in quotes.
  CUpdate();
  // Ends the reader thread and closes the pipe ends kept here.
  virtual ~CUpdate();
  CUpdate(const CUpdate&) = delete;
  CUpdate& operator=(const CUpdate&) = delete;

 private:
  bool pipesCreated_ = false;
  HANDLE outputRead_ = nullptr;  // companion's output, read by the reader
  HANDLE inputWrite_ = nullptr;  // companion's input; never written
  HANDLE reader_ = nullptr;
};

constexpr size_t kQuitPieceBytes = 5;  // one read of the companion's output
constexpr unsigned kQuitPollMs = 200;  // pause between reads
constexpr unsigned kP2pEndPauseMs = 500;

// True when a piece read from the companion is the quit message: its bytes up
// to the first zero byte are "Quit". A piece without a zero byte is not.
bool IsQuitPiece(const char* bytes, size_t count);
// True when the companion is not started: commandLine without its first and
// last character equals modulePath exactly.
bool IsPlainStart(const std::wstring& commandLine, const std::wstring& modulePath);
// Ends the first running process named p2p.exe (any case) after kP2pEndPauseMs.
void KillP2pProcess();
