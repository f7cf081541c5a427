// A fake game client for the request-queue object: items and listeners that
// write every call into one ordered event record, a scripted seam for the
// pass actions, and a host that records log lines and debugger output.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "IQ7NetRes.h"
#include "pass_actions.h"
#include "progress_context.h"
#include "resdown_host.h"

namespace resdown_test {

// Every call of the object into the client and the seam, in order.
class EventRecord {
 public:
  // Appends under the lock and wakes every waiter in WaitFor, so each one re-counts the record; an
  // event added between a waiter's checks cannot be missed.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Returns a copy made under the lock, so a test can inspect it while other threads keep adding
  // events.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
  }
  // Waits until event has been recorded (at least `times` times); false after 10 s.
  bool WaitFor(const std::string& event, size_t times = 1) {
    // The predicate recounts matching entries over the whole record on each wake. For example,
    // with times = 2 and "popped a" recorded once, it keeps waiting; after 10 s it returns the
    // predicate's last value, false.
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
      size_t seen = 0;
      for (const auto& e : events_) seen += (e == event);
      return seen >= times;
    });
  }
  // Names the handles in events ("q1", "q2", ...), in order of registration.
  void NameQueue(CDataQueue* queue, const std::string& label) {
    // A second call for the same queue replaces its label.
    std::lock_guard<std::mutex> hold(mutex_);
    labels_[queue] = label;
  }
  std::string Label(CDataQueue* queue) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A queue never named shows as "q?", so its events still record instead of failing.
    auto found = labels_.find(queue);
    return found == labels_.end() ? "q?" : found->second;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::map<CDataQueue*, std::string> labels_;
};

class RecordingItem final : public IQ7NetResReqItem {
 public:
  // Keeps only a reference to the record, so the record must outlive the item.
  RecordingItem(EventRecord& record, std::string name) : record_(record), name_(std::move(name)) {}
  const char* GetName() override { return name_.c_str(); }
  // Stores the code for direct checks and records it as "result <name> <code>".
  void SetResult(int code) override {
    result = code;
    record_.Add("result " + name_ + " " + std::to_string(code));
  }
  void OnDownloadBegin(CDataQueue* queue, const char* name) override {
    // Records the name the caller passes, not the item's own name. The progress line below uses
    // the item's own name instead.
    record_.Add("begin " + record_.Label(queue) + " " + name);
  }
  void OnDownloadProgress(CDataQueue* queue, unsigned int done, unsigned int total) override {
    record_.Add("progress " + record_.Label(queue) + " " + name_ + " " + std::to_string(done) + "/" +
                std::to_string(total));
  }
  void OnDownloadEnd(CDataQueue* queue, const char* name, int code) override {
    record_.Add("end " + record_.Label(queue) + " " + name + " " + std::to_string(code));
  }
  void NotifyPopped() override { record_.Add("popped " + name_); }

  // Stays kNetResPending until SetResult is called.
  int result = kNetResPending;
  const std::string& name() const { return name_; }

 private:
  EventRecord& record_;
  std::string name_;
};

class RecordingCategoryListener final : public IQ7NetResCategoryListener {
 public:
  explicit RecordingCategoryListener(EventRecord& record) : record_(record) {}
  // Each listener event is a verb followed by the queue's label, with the code and name for
  // errors.
  void OnNetConnect(CDataQueue* queue) override { record_.Add("connect " + record_.Label(queue)); }
  void OnCheckListFailed(CDataQueue* queue) override { record_.Add("checkfail " + record_.Label(queue)); }
  void OnNetError(CDataQueue* queue, int code, const char* name) override {
    record_.Add("neterror " + record_.Label(queue) + " " + std::to_string(code) + " " + name);
  }
  void OnNetStopped(CDataQueue* queue) override { record_.Add("stopped " + record_.Label(queue)); }
  void OnDownloadBatch(CDataQueue* queue) override { record_.Add("batch " + record_.Label(queue)); }

 private:
  EventRecord& record_;
};

class RecordingNetListener final : public IQ7NetResListener {
 public:
  explicit RecordingNetListener(EventRecord& record) : record_(record) {}
  // Carries no queue, only the outcome as "verify 1" or "verify 0".
  void OnVerifyFilePrepared(bool ok) override { record_.Add(ok ? "verify 1" : "verify 0"); }

 private:
  EventRecord& record_;
};

// The pass actions, scripted per case. Downloads take their values from a
// script (then kDownloadFailed); a gated download blocks until Release() or a
// stop, which makes it return kDownloadStopped.
class ScriptedActions final : public resdown::IPassActions {
 public:
  explicit ScriptedActions(EventRecord& record) : record_(record) {}

  // Script (set before the object runs a pass).
  bool checkListOk = true;
  // Returned by BeginPass. checkListOk is returned by PrepareCheckList.
  bool localListOk = true;
  std::set<std::string> serverNames;                               // what the server list names
  std::map<std::string, resdown::DiffLookup> lookups;             // default kNothingToFetch
  // A name looked up as kFetch without an entry here gets package id 7.
  std::map<std::string, int> ids;                                  // package ids of kFetch
  // Consumed front first, one per DownloadPackage call; once empty, every later download returns
  // kDownloadFailed.
  std::deque<int> downloads;                                       // values of DownloadPackage
  bool extractOk = true;
  bool gateDownloads = false;                                      // block every download

  // released_ is never reset, so after one Release every gated download, present or later, passes
  // the gate.
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    gate_.notify_all();
  }
  // True once at least one download is waiting at the gate; false after 10 s without one.
  bool WaitForBlockedDownload() {
    std::unique_lock<std::mutex> hold(mutex_);
    return gate_.wait_for(hold, std::chrono::seconds(10), [this] { return blocked_ > 0; });
  }

  void ResetLists() override {}
  bool PrepareCheckList(const std::string&, const char*) override {
    record_.Add("preparechecklist");
    return checkListOk;
  }
  bool BeginPass(const std::string&) override {
    record_.Add("beginpass");
    return localListOk;
  }
  bool ServerListNames(const std::string& name) override { return serverNames.count(name) != 0; }
  // Fills the record only for kFetch. Example: lookups["x"] = kFetch with ids empty gives name "x"
  // and id 7. The count check comes first, so ids gains no entry.
  resdown::DiffLookup LookUpDifference(const std::string& name, resdown::PackageRef& record) override {
    auto found = lookups.find(name);
    const resdown::DiffLookup lookup = found == lookups.end() ? resdown::DiffLookup::kNothingToFetch : found->second;
    if (lookup == resdown::DiffLookup::kFetch) {
      record.name = name;
      record.id = ids.count(name) ? ids[name] : 7;
    }
    return lookup;
  }
  int DownloadPackage(const resdown::PackageDownload& download) override {
    // The recorded URL drops the last two characters of urlList.
    std::string url = download.urlList;
    record_.Add("download " + url.substr(0, url.size() - 2) + " base " + download.baseUrl + " into " +
                download.folder);
    // Reports 5 of 10 under "7-" plus the context's name before any gate, so progress events come
    // before the download's result.
    if (download.context != nullptr) download.context->ReportDownloadProgress(("7-" + download.context->name()).c_str(), 5, 10);
    std::unique_lock<std::mutex> hold(mutex_);
    if (gateDownloads) {
      // Counting the waiter and notifying lets WaitForBlockedDownload see that a download has
      // reached the gate.
      ++blocked_;
      gate_.notify_all();
      gate_.wait(hold, [this] { return released_ || stopped_; });
      --blocked_;
      if (stopped_) {
        // Clearing the flag uses up the stop for this download; a later gated download waits
        // again.
        stopped_ = false;
        return resdown::kDownloadStopped;
      }
    }
    // Reached at once when ungated, or after a Release; the scripted values apply then.
    if (downloads.empty()) return resdown::kDownloadFailed;
    const int value = downloads.front();
    downloads.pop_front();
    return value;
  }
  bool ExtractAndPlace(const resdown::PackageRef& record, const std::string&) override {
    // Only records the package and returns extractOk; nothing is unpacked or placed.
    record_.Add("extract " + record.name + " " + std::to_string(record.id));
    return extractOk;
  }
  void RecordPlaced(const resdown::PackageRef& record, const std::string&) override {
    record_.Add("placed " + record.name);
  }
  void EndRequest() override {}
  // Every call is counted. The stop flag is set only while a download is blocked, so a stop with
  // none waiting does not carry over to the next download.
  void StopDownload() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++stopCalls;
    if (blocked_ > 0) {
      stopped_ = true;
      gate_.notify_all();
    }
  }
  // Read without the lock only once the object's threads have stopped.
  int stopCalls = 0;  // guarded by mutex_ while threads run

 private:
  EventRecord& record_;
  std::mutex mutex_;
  std::condition_variable gate_;
  // Number of downloads now waiting at the gate.
  int blocked_ = 0;
  bool released_ = false;
  bool stopped_ = false;
};

// A host that keeps what the object writes; configuration from a table.
class RecordingHost final : public resdown::IResDownHost {
 public:
  // FileExists matches the exact path string only.
  std::set<std::string> existingFiles;
  // Looked up by the ini path, "|" and the key; for example "game.ini|Server".
  std::map<std::string, std::string> config;  // "file|key" -> value

  void InstallCrashFilter() override {}
  void OpenDebugLog() override {}
  void WriteLog(const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back(text);
  }
  void DebugOutput(const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    debug_.push_back(text);
  }
  bool FileExists(const char* path) override { return existingFiles.count(path) != 0; }
  // A missing key writes an empty string. A value longer than the buffer is cut to outSize - 1
  // characters and then terminated, so with outSize 4, "abcdef" reads "abc". outSize must be at
  // least 1.
  void ReadConfigText(const char* iniPath, const char* key, char* out, size_t outSize) override {
    auto found = config.find(std::string(iniPath) + "|" + key);
    const std::string value = found == config.end() ? "" : found->second.substr(0, outSize - 1);
    std::copy(value.begin(), value.end(), out);
    out[value.size()] = '\0';
  }
  void BeginNetworkUse() override { ++networkUses; }
  void EndNetworkUse() override { --networkUses; }
  // Atomic because begin and end may come from different threads; zero means every use was ended.
  std::atomic<int> networkUses{0};  // begun and not yet ended
  // A copy of the log lines, taken under the lock, in the order written.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  std::vector<std::string> Debug() {
    std::lock_guard<std::mutex> hold(mutex_);
    return debug_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> debug_;
};

}  // namespace resdown_test
