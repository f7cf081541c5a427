// Helpers of the list-download and entry-point tests: served files, download
// folders, the trace capture, the request logs of the peers and a progress
// window on a pumping thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/down_api.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "message_window.h"
#include "peers.h"
#include "time_factor.h"

namespace listtest {

// Millisecond settings so that retries and restarts cost no time in tests.
inline void UseFastSettings() { down::UseFastListSettings(down::MutableTestSettings(), testtime::Factor()); }

// A name no other test (or earlier run) uses.
inline std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  std::ostringstream out;
  out << stem << "-" << GetCurrentProcessId() << "-" << GetTickCount() << "-" << counter++;
  return out.str();
}

// Deterministic bytes that differ for every offset and seed.
inline std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Contents of a file, or nullptr-like marker: exists false when absent.
inline std::string ReadFileBytes(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes bytes into nginx's document root under name; returns the URL.
inline std::string Serve(const std::string& name, const std::string& bytes) {
  WriteFileBytes(testpeers::NginxRoot() + name, bytes);
  return testpeers::BaseUrl("NGINX_PORT") + "/" + name;
}

// A fresh folder for one download, with a trailing backslash.
inline std::string FreshFolder(const std::string& stem) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + UniqueName(stem) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Lines of nginx's access log ("$request $status $http_range") naming name.
inline std::vector<std::string> NginxLogLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("NGINX_LOG"))));
  for (std::string line; std::getline(in, line);) {
    if (line.find("/" + name + " ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The Range header values of the raw requests the fault peer recorded under tag.
inline std::vector<std::string> FaultPeerRanges(const std::string& tag) {
  std::vector<std::string> ranges;
  const std::string log = ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("FAULT_LOG_DIR")) + "\\" + tag +
                                        ".log");
  const std::string key = "Range: bytes=";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const size_t end = log.find("\r\n", at);
    ranges.push_back(log.substr(at + key.size(), end - at - key.size()));
  }
  return ranges;
}

// Polls done() every few milliseconds until it holds; false after timeoutMs
// (times the suite's time factor). For states a test waits on (a peer's log, a
// file on disk, the job's trace).
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  const DWORD limit = testtime::Scaled(timeoutMs);
  while (!done()) {
    if (GetTickCount() - start > limit) return false;
    Sleep(5);
  }
  return true;
}

// The slots of a progress file (".hv$"), read while the job may hold it
// open; all -1 when it cannot be read.
inline std::vector<int64_t> ProgressSlots(const std::string& path) {
  std::vector<int64_t> slots(6, -1);
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() < slots.size() * 8) return slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    uint64_t value = 0;
    for (int b = 7; b >= 0; --b) value = (value << 8) | static_cast<unsigned char>(bytes[i * 8 + b]);
    slots[i] = static_cast<int64_t>(value);
  }
  return slots;
}

// Collects every trace line while it lives.
class TraceCapture {
 public:
  // onLine, when given, sees every line on the thread that traced it (after
  // it is recorded): a test acts at an exact point of the job with it.
  explicit TraceCapture(std::function<void(const std::string&)> onLine = nullptr) : onLine_(std::move(onLine)) {
    Instance() = this;
    down::SetTraceSink(&TraceCapture::Sink);
  }
  ~TraceCapture() {
    down::SetTraceSink(nullptr);
    Instance() = nullptr;
  }
  bool Contains(const std::string& text) { return Count(text) > 0; }
  // Lines that contain text.
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t count = 0;
    for (const std::string& line : lines_) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  // Waits until count lines contain text; false after timeoutMs (scaled as WaitUntil).
  bool WaitFor(const std::string& text, size_t count = 1, DWORD timeoutMs = 10000) {
    return WaitUntil([&] { return Count(text) >= count; }, timeoutMs);
  }
  std::string All() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& line : lines_) all += line + "|";
    return all;
  }

 private:
  static TraceCapture*& Instance() {
    static TraceCapture* instance = nullptr;
    return instance;
  }
  static void Sink(const char* line) {
    if (TraceCapture* self = Instance()) {
      {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->lines_.emplace_back(line);
      }
      if (self->onLine_) self->onLine_(line);
    }
  }
  std::function<void(const std::string&)> onLine_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A message-only window on its own pumping thread that records every
// WM_DOWN_PROGRESS it receives.
class ProgressWindow {
 public:
  struct Message {
    DownProgress block;
    LPARAM lParam;
    DWORD tick;
    bool afterReturn;  // arrived after MarkReturned()
  };

  HWND get() const { return window_.get(); }
  // Called on the window's thread for every progress message (set before the job starts).
  void OnMessage(std::function<void(const DownProgress&)> handler) { onMessage_ = std::move(handler); }
  // The entry point returned: any later message is a fault.
  void MarkReturned() { returned_ = true; }
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }

 private:
  // Runs on the window's thread.
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DOWN_PROGRESS || !wParam) return false;
    const DownProgress block = *reinterpret_cast<const DownProgress*>(wParam);
    {
      std::lock_guard<std::mutex> hold(lock_);
      messages_.push_back({block, lParam, GetTickCount(), returned_.load()});
    }
    if (onMessage_) onMessage_(block);
    *result = 0;
    return true;
  }

  std::mutex lock_;
  std::atomic<bool> returned_{false};
  std::vector<Message> messages_;
  std::function<void(const DownProgress&)> onMessage_;
  // Last: its thread may call Handle as soon as it exists, and it is closed
  // and joined before the members above are destroyed.
  testpeers::PumpedMessageWindow window_{
      [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        return Handle(message, wParam, lParam, result);
      }};
};

// Whether count timer messages are no more than one per periodMs of the
// whole run, from startTick (before the timer started) to endTick (after it
// stopped). Not the span between the first and the last message: after a
// stall (a busy machine) the timer delivers the ticks it missed back to back,
// so the messages may bunch up; a run's length still bounds how many ticks
// fell due in it (one more for a tick due at the start).
inline ::testing::AssertionResult NoFasterThanThePeriod(size_t count, DWORD startTick, DWORD endTick,
                                                        DWORD periodMs) {
  const DWORD ran = endTick - startTick;
  if (count <= ran / periodMs + 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " messages in a run of " << ran << " ms at a period of "
                                       << periodMs << " ms";
}

}  // namespace listtest
