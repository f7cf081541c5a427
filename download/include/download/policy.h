// What differs between the three builds of the library (play, vantora, osprel).
// Each deliverable picks one policy in its own export file; the algorithms
// take it as a plain value, so one test program can run every combination.
#pragma once

#include <cstdint>

namespace down {

// How a list download names the local file of a URL.
enum class NamingRule {
  kBaseUrl,    // text behind the process-wide base URL, slashes turned to hyphens (play, osprel packages)
  kLastSlash,  // text behind the URL's last slash (vantora, osprel's plain list)
};

// What the mirror download does with a mirror URL (before a "\r\n") that has no slash.
enum class MirrorUrlRefusal {
  kEndJob,       // "input szUrl error\n": the job ends with 0 (play, vantora: NN_Down_n1)
  kEndMirrors,   // "down_s input szUrl error\n": the earlier mirrors are used (osprel: NN_Down_Single)
};

// Told of every byte count of a list job (done and total of the whole job)
// with the local name of the file being fetched and the context given to
// RunListDownload. Called on the connection threads with the job's counters
// lock held, so calls never overlap; it must not call back into the download.
using ProgressObserver = void (*)(void* context, const char* localName, int64_t done, int64_t total);

struct DownPolicy {
  NamingRule naming;
  bool reportsFailures;  // connects record DownFailureInfo and call DownFailureHook (play only)
  MirrorUrlRefusal mirrorUrlRefusal;
  // false: every file is created empty under its final name before the first
  // transfer and written there; no ".hv!"/".hv$" files, no resume (osprel's NN_Down).
  bool keepsPartFiles = true;
  ProgressObserver progressObserver = nullptr;  // none: progress only in the counters
  const char* urlRefusedText = "input szUrl error\n";  // trace of a URL the setup cannot name
};

constexpr DownPolicy kPlayPolicy{NamingRule::kBaseUrl, true, MirrorUrlRefusal::kEndJob};
constexpr DownPolicy kVantoraPolicy{NamingRule::kLastSlash, false, MirrorUrlRefusal::kEndJob};
constexpr DownPolicy kOsprelPolicy{NamingRule::kBaseUrl, false, MirrorUrlRefusal::kEndMirrors};

// The policy of this process's build. Set once by the deliverable's export
// file at static initialisation (tests switch it between cases).
const DownPolicy& ActivePolicy();
void SetActivePolicy(const DownPolicy& policy);

}  // namespace down
