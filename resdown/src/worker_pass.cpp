// The worker pass of the request-queue object: takes the categories off the
// push list one at a time, serves the requests each held when it was taken,
// and hands the category over to the pop list.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "request_queue.h"

namespace resdown {

namespace {

// Text of the debugger output line of a finished download, cut to fit.
constexpr size_t kDebugTextMax = 1024;

// The value of the configured type: its one character read as a decimal digit
// (anything else reads as 0).
int TypeValue(const char* type) { return std::atoi(type); }

}  // namespace

bool Q7NetResDown::BuildPackageUrl(int attempt, const std::string& name, int id, std::string& url,
                                   std::string& base) const {
  url.clear();
  base.clear();
  if (name.empty()) return false;
  base = (TypeValue(type_) == 0 || attempt > 0) ? downDatUrl_ : cdnDownDatUrl_;
  url = base + "\\" + std::to_string(id) + "\\" + name + "\r\n";
  for (char& c : url) {
    if (c == '\\') c = '/';
  }
  return true;
}

Q7NetResDown::Category* Q7NetResDown::TakeNextCategory(std::vector<IQ7NetResReqItem*>& taken) {
  std::lock_guard<std::recursive_mutex> hold(bufferLock_);
  for (auto at = pushList_.begin(); at != pushList_.end(); ++at) {
    Category* category = *at;
    // Pushed while this pass served it: a later pass serves it.
    if (category->deferredPass == passSerial_) continue;
    pushList_.erase(at);
    category->inService = true;
    IQ7NetResReqItem* item = nullptr;
    while (category->queue->Pop(item)) taken.push_back(item);
    return category;
  }
  return nullptr;
}

int Q7NetResDown::DownloadWorker(bool checkListOk, bool notifyBegin) {
  if (!actions_.BeginPass(root_)) {
    Log("Read local file fail");
    return -1;  // the push list stays as it is: its requests wait for a later pass
  }
  {
    std::lock_guard<std::recursive_mutex> hold(bufferLock_);
    ++passSerial_;
  }
  while (!Closing()) {
    std::vector<IQ7NetResReqItem*> taken;
    Category* category = TakeNextCategory(taken);
    if (category == nullptr) break;
    for (IQ7NetResReqItem* item : taken) {
      // Closing: the rest end as stopped, without result or events.
      if (!Closing()) ServeRequest(*category, item, checkListOk, notifyBegin);
    }
    {
      std::lock_guard<std::recursive_mutex> hold(bufferLock_);
      for (IQ7NetResReqItem* item : taken) category->finished->Push(item);
      category->inService = false;
      if (!OnPopList(category)) popList_.push_back(category);
    }
    PauseAfterCategory();
  }
  return 1;
}

void Q7NetResDown::ServeRequest(const Category& category, IQ7NetResReqItem* item, bool checkListOk,
                                bool notifyBegin) {
  CDataQueue* q = category.queue.get();
  IQ7NetResCategoryListener* listener = category.listener;  // null: its calls are skipped
  const char* rawName = item->GetName();
  const std::string name = rawName != nullptr ? rawName : "";

  if (notifyBegin && listener != nullptr) listener->OnDownloadBatch(q);
  if (!checkListOk) {
    if (listener != nullptr) listener->OnCheckListFailed(q);
    item->OnDownloadEnd(q, name.c_str(), kNetResNotFound);
    item->SetResult(kNetResNotFound);
    return;
  }
  // A package the server does not list cannot arrive: "not found", not "done".
  if (!actions_.ServerListNames(name)) {
    item->OnDownloadEnd(q, name.c_str(), kNetResNotFound);
    item->SetResult(kNetResNotFound);
    Log("enRes_Not_Fount: %s ", name.c_str());
    return;
  }
  PackageRef record;
  switch (actions_.LookUpDifference(name, record)) {
    case DiffLookup::kNothingToFetch:
      item->OnDownloadEnd(q, name.c_str(), kNetResDone);
      item->SetResult(kNetResDone);
      break;
    case DiffLookup::kCurrent:
      item->SetResult(kNetResDone);
      break;
    case DiffLookup::kFetch:
      DownloadAttempts(category, item, name, record);
      break;
  }
  actions_.EndRequest();
}

void Q7NetResDown::DownloadAttempts(const Category& category, IQ7NetResReqItem* item, const std::string& name,
                                    const PackageRef& record) {
  CDataQueue* q = category.queue.get();
  IQ7NetResCategoryListener* listener = category.listener;
  currentContext_ = std::make_unique<DownloadProgressContext>(q, item, name);
  item->OnDownloadBegin(q, name.c_str());
  Log("OnNetDownloadBegin: %s", name.c_str());
  const std::string folder = root_ + "\\Download\\0";

  for (int attempt = 0; attempt < 3 && !Closing(); ++attempt) {
    std::string url;
    std::string base;
    BuildPackageUrl(attempt, record.name, record.id, url, base);
    if (listener != nullptr) listener->OnNetConnect(q);
    Log("OnNetConnect: %s", name.c_str());
    int value = kDownloadNotMade;
    if (!url.empty() && !root_.empty()) {
      value = actions_.DownloadPackage(PackageDownload{base.c_str(), url.c_str(), folder.c_str(), currentContext_.get(),
                                                                  root_.c_str()});
    }
    if (Closing()) return;  // ends as stopped: no event, no result
    switch (value) {
      case kDownloadNotMade:
        item->OnDownloadEnd(q, name.c_str(), kNetResNotFound);
        item->SetResult(kNetResNotFound);
        Log("enRes_Not_Fount: %s ", name.c_str());
        continue;
      case kDownloadFailed:
        if (listener != nullptr) listener->OnNetError(q, kNetResNetError, name.c_str());
        item->OnDownloadEnd(q, name.c_str(), kNetResNetError);
        item->SetResult(kNetResNetError);
        Log("OnNetError: %s ", name.c_str());
        continue;
      case kDownloadComplete: {
        char text[kDebugTextMax];
        std::snprintf(text, sizeof text, "%s download success", name.c_str());
        host_.DebugOutput(text);
        const auto unpackStart = std::chrono::steady_clock::now();
        if (!actions_.ExtractAndPlace(record, root_)) {
          item->OnDownloadEnd(q, name.c_str(), kNetResNotFound);
          item->SetResult(kNetResNotFound);
          Log("%s decompress fail", record.name.c_str());
          return;
        }
        item->OnDownloadEnd(q, name.c_str(), kNetResDone);
        item->SetResult(kNetResDone);
        Log("OnNetDownloadEnd: %s", name.c_str());
        actions_.RecordPlaced(record, root_);
        const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 unpackStart);
        Log("DecompressCost: %s-%d", record.name.c_str(), static_cast<int>(cost.count()));
        return;
      }
      case kDownloadStopped:
        if (listener != nullptr) listener->OnNetStopped(q);
        return;
      default:
        return;
    }
  }
}

}  // namespace resdown
