/*
 * Runs one download object: categories with a request queue and a finished queue, a push list of
 * categories to serve and a pop list that PopReq drains. A single runner works at a time, either a
 * check-list thread or the caller of RunDownloadsNow, tracked by running_ under runLock_.
 * threadWaiting_ marks a started thread that has not yet taken the runner role. UnLockPushBuffer
 * starts those threads, and closing stops downloads, waits for the runner and joins every thread.
 * bufferLock_ is always taken before runLock_ or popLock_.
 */
#include "request_queue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace resdown {

Q7NetResDown::Q7NetResDown(IResDownHost& host, IPassActions& actions, ObjectOptions options)
    : host_(host), actions_(actions), options_(options) {}

Q7NetResDown::~Q7NetResDown() {
  // Nothing in the suite destroys the object; when something does, no thread
  // of it may outlive the storage.
  closing_.store(true);
  // Waits for runners first, so the network use ends only after no download of the object still
  // runs.
  WaitForRunners();
  EndNetworkUse();
}

void Q7NetResDown::EndNetworkUse() {
  // The exchange pairs the host's EndNetworkUse with one BeginNetworkUse, even when Uninit and
  // then the destructor both get here.
  if (networkInUse_.exchange(false)) host_.EndNetworkUse();
}

void Q7NetResDown::Log(const char* format, ...) {
  char text[kLogTextMax + 1];  // longer texts are cut
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to kLogTextMax characters and always ends it with NUL.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  host_.WriteLog(text);
}

bool Q7NetResDown::Init(const char* rootDir, IQ7NetResListener* listener) {
  if (rootDir == nullptr || closed_.load()) return false;
  // The lists and the root belong to a running step or pass: no Init under
  // it. Both locks stay held (buffer lock first, as UnLockPushBuffer takes
  // them) so that none starts meanwhile.
  std::lock_guard<std::recursive_mutex> bufferHold(bufferLock_);
  std::unique_lock<std::mutex> runHold(runLock_);
  // Fails while a runner works or a started thread still waits to run.
  if (running_ || threadWaiting_) return false;
  JoinFinishedThreads(runHold);
  actions_.ResetLists();
  pushList_.clear();
  popList_.clear();
  root_ = rootDir;
  // A null listener keeps the earlier one.
  if (listener != nullptr) netListener_ = listener;
  if (!networkInUse_.exchange(true)) host_.BeginNetworkUse();
  host_.InstallCrashFilter();
  host_.OpenDebugLog();

  const std::string testIni = root_ + "\\ini\\AutoCheckQ7Test.ini";
  // The test ini takes precedence when it exists.
  const std::string ini = host_.FileExists(testIni.c_str()) ? testIni : root_ + "\\ini\\AutoCheckQ7.ini";
  struct Key {
    const char* name;
    char* out;
    size_t size;
  };
  const Key keys[] = {{"CheckDatUrl", checkDatUrl_, sizeof checkDatUrl_},
                      {"CdnDownDatUrl", cdnDownDatUrl_, sizeof cdnDownDatUrl_},
                      {"DownDatUrl", downDatUrl_, sizeof downDatUrl_},
                      {"type", type_, sizeof type_}};
  // Clears all four first, so an early return leaves the later keys empty instead of holding old
  // values. If DownDatUrl reads empty, checkDatUrl_ and cdnDownDatUrl_ are filled and type_ is
  // empty.
  for (const Key& key : keys) key.out[0] = '\0';
  for (const Key& key : keys) {  // in this order; the first empty one ends the reading
    host_.ReadConfigText(ini.c_str(), key.name, key.out, key.size);
    if (key.out[0] == '\0') return false;
  }
  return true;
}

void Q7NetResDown::Uninit() {
  if (closed_.load()) return;
  closing_.store(true);
  WaitForRunners();
  closed_.store(true);
  EndNetworkUse();  // no download of this object runs any more
}

bool Q7NetResDown::StopAll(int) {
  if (Closing()) return false;
  std::unique_lock<std::mutex> hold(runLock_);
  // Checked again under runLock_, because closing may have begun while the lock was awaited. The
  // stop runs on its own thread and is joined by a later JoinFinishedThreads.
  if (Closing()) return false;
  JoinFinishedThreads(hold);
  StartTrackedThread(&Q7NetResDown::StopAllThreadProc);
  return true;
}

bool Q7NetResDown::RunDownloadsNow(int) {
  // Runs the pass on the caller's thread; EnterRunner blocks until no other runner is active.
  if (!EnterRunner()) return false;
  DownloadWorker(true, true);
  LeaveRunner();
  return true;
}

CDataQueue* Q7NetResDown::AddCategory(const char* name, int id, IQ7NetResCategoryListener* listener) {
  // The length check bounds the memcpy below, which copies the name with its NUL.
  if (name == nullptr || id <= 0 || std::strlen(name) > kCategoryNameMax || closed_.load()) return nullptr;
  auto category = std::make_unique<Category>();
  category->id = id;
  std::memcpy(category->name, name, std::strlen(name) + 1);
  category->listener = listener;
  category->queue = std::make_unique<CDataQueue>();
  category->finished = std::make_unique<CDataQueue>();
  // The queue's address is the handle; FindCategory maps it back by a linear search.
  CDataQueue* handle = category->queue.get();
  std::lock_guard<std::recursive_mutex> hold(bufferLock_);
  pushList_.push_back(category.get());
  categories_.push_back(std::move(category));
  return handle;
}

Q7NetResDown::Category* Q7NetResDown::FindCategory(const CDataQueue* handle) {
  if (handle == nullptr) return nullptr;
  for (const auto& category : categories_) {
    if (category->queue.get() == handle) return category.get();
  }
  return nullptr;
}

bool Q7NetResDown::OnPushList(const Category* category) const {
  return std::find(pushList_.begin(), pushList_.end(), category) != pushList_.end();
}

bool Q7NetResDown::OnPopList(const Category* category) const {
  return std::find(popList_.begin(), popList_.end(), category) != popList_.end();
}

void Q7NetResDown::PrioritizeCategory(CDataQueue* handle) {
  if (handle == nullptr || closed_.load()) return;
  std::lock_guard<std::recursive_mutex> hold(bufferLock_);
  Category* category = FindCategory(handle);
  auto at = std::find(pushList_.begin(), pushList_.end(), category);
  // An unknown handle, or a category not on the push list, changes nothing.
  if (category == nullptr || at == pushList_.end()) return;
  pushList_.erase(at);
  pushList_.push_front(category);
}

void Q7NetResDown::ClearCategory(CDataQueue* handle) {
  if (handle == nullptr || closed_.load()) return;
  std::lock_guard<std::recursive_mutex> hold(bufferLock_);
  Category* category = FindCategory(handle);
  if (category == nullptr) return;
  // Waiting and finished requests only: those the pass took stay with it.
  if (options_.clearedSink != nullptr) {
    IQ7NetResReqItem* item = nullptr;
    while (category->queue->Pop(item)) options_.clearedSink->OnRequestCleared(handle, item);
    while (category->finished->Pop(item)) options_.clearedSink->OnRequestCleared(handle, item);
  }
  category->queue->Clear();
  category->finished->Clear();
}

bool Q7NetResDown::LockPushBuffer() {
  if (closed_.load()) return false;
  // bufferLock_ stays held for the caller until UnLockPushBuffer. It is recursive, so PushReq on
  // the same thread meanwhile takes it again.
  bufferLock_.lock();
  Log("LockPushBuffer");
  return true;
}

void Q7NetResDown::UnLockPushBuffer() {
  if (closed_.load()) return;
  {
    std::unique_lock<std::mutex> hold(runLock_);
    // The game's cycle has no other call that would join them: without this,
    // every pass would leave its thread (and its handle) behind.
    JoinFinishedThreads(hold);
    // A thread that waits to run serves whatever the push list holds when it
    // starts, so a second one would only pile up behind it.
    if (!threadWaiting_ && !Closing()) threadWaiting_ = StartTrackedThread(&Q7NetResDown::CheckListThreadProc);
  }
  bufferLock_.unlock();
  Log("UnLockPushBuffer");
}

void Q7NetResDown::PushReq(CDataQueue* handle, IQ7NetResReqItem* item) {
  if (handle == nullptr || item == nullptr || closed_.load()) return;
  std::lock_guard<std::recursive_mutex> hold(bufferLock_);
  Category* category = FindCategory(handle);
  if (category == nullptr) return;
  category->queue->Push(item);
  if (!OnPushList(category)) pushList_.push_back(category);
  // A push while the category is in service records the current pass serial in deferredPass.
  if (category->inService) category->deferredPass = passSerial_;
}

bool Q7NetResDown::LockPopBuffer() {
  if (closed_.load()) return false;
  bufferLock_.lock();
  // When nothing waits to be popped, the lock is released and the result is false, so only a true
  // result needs UnLockPopBuffer.
  if (popList_.empty()) {
    bufferLock_.unlock();
    return false;
  }
  host_.DebugOutput("LockPopBuffer\n");
  return true;
}

void Q7NetResDown::UnLockPopBuffer() {
  if (closed_.load()) return;
  bufferLock_.unlock();
  host_.DebugOutput("UnLockPopBuffer\n");
}

IQ7NetResReqItem* Q7NetResDown::PopReq(CDataQueue* handle) {
  if (handle == nullptr || closed_.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> bufferHold(bufferLock_);
  std::lock_guard<std::mutex> popHold(popLock_);
  auto at = std::find_if(popList_.begin(), popList_.end(),
                         [handle](const Category* category) { return category->queue.get() == handle; });
  if (at == popList_.end()) return nullptr;
  IQ7NetResReqItem* item = nullptr;
  if ((*at)->finished->Pop(item)) return item;
  // A later PopReq on a category that left the pop list returns null until the category is put
  // back on it.
  popList_.erase(at);  // drained: idle, still registered
  return nullptr;
}

void Q7NetResDown::ReleaseAll() {
  if (!closed_.load()) {
    // The same shutdown as Uninit when it has not run yet; the lists are then cleared under both
    // locks.
    closing_.store(true);
    WaitForRunners();
    closed_.store(true);
  }
  std::lock_guard<std::recursive_mutex> bufferHold(bufferLock_);
  std::lock_guard<std::mutex> popHold(popLock_);
  currentContext_.reset();
  root_.clear();
  pushList_.clear();
  popList_.clear();
  // Destroys the queues, so every handle given out by AddCategory is invalid after this.
  categories_.clear();  // request items are their creator's
}

// ---- runner and threads ----

bool Q7NetResDown::StartTrackedThread(void (Q7NetResDown::*body)()) {
  // The flag is shared with the thread's lambda and set after the body returns, so
  // JoinFinishedThreads can join without blocking. If creating the thread throws, nothing is
  // tracked.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, body, done] {
      (this->*body)();
      done->store(true);
    });
    threads_.push_back(StartedThread{std::move(thread), done});
  } catch (const std::exception&) {
    return false;  // the pushed requests wait for the next unlock
  }
  return true;
}

// The caller must hold runLock_; the parameter only makes it pass the lock in.
void Q7NetResDown::JoinFinishedThreads(std::unique_lock<std::mutex>&) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      it->thread.join();  // its body has returned; only the thread's exit is left
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

// Joins finished threads before counting; TrackedThreadCount counts them as they are.
size_t Q7NetResDown::LiveThreadCount() {
  std::unique_lock<std::mutex> hold(runLock_);
  JoinFinishedThreads(hold);
  return threads_.size();
}

size_t Q7NetResDown::TrackedThreadCount() {
  std::lock_guard<std::mutex> hold(runLock_);
  return threads_.size();
}

bool Q7NetResDown::RunnerIdle() {
  std::lock_guard<std::mutex> hold(runLock_);
  return !running_ && !threadWaiting_;
}

bool Q7NetResDown::EnterRunner() {
  std::unique_lock<std::mutex> hold(runLock_);
  JoinFinishedThreads(hold);
  // Waits for the runner role, or gives up once closing has begun.
  runChanged_.wait(hold, [this] { return !running_ || Closing(); });
  if (Closing()) return false;
  running_ = true;
  return true;
}

void Q7NetResDown::LeaveRunner() {
  std::lock_guard<std::mutex> hold(runLock_);
  running_ = false;
  runChanged_.notify_all();
}

void Q7NetResDown::WaitForRunners() {
  std::unique_lock<std::mutex> hold(runLock_);
  runChanged_.notify_all();  // wakes waiting threads and a pass in its pause
  // Calls StopDownload outside the lock every 50 ms until no runner and no waiting thread is left,
  // because a pass can start a new download after a stop.
  while (running_ || threadWaiting_) {
    hold.unlock();
    actions_.StopDownload();  // again and again: a download may start after a stop
    hold.lock();
    runChanged_.wait_for(hold, std::chrono::milliseconds(50), [this] { return !running_ && !threadWaiting_; });
  }
  // The threads are joined after runLock_ is released, so bodies still taking it, such as in
  // LeaveRunner, can finish.
  std::list<StartedThread> started;
  started.swap(threads_);
  hold.unlock();
  for (StartedThread& thread : started) thread.thread.join();
}

void Q7NetResDown::PauseAfterCategory() {
  std::unique_lock<std::mutex> hold(runLock_);
  // Waits categoryPauseMs, or ends early when WaitForRunners signals closing.
  runChanged_.wait_for(hold, std::chrono::milliseconds(options_.categoryPauseMs), [this] { return Closing(); });
}

void Q7NetResDown::CheckListThreadProc() {
  {
    std::unique_lock<std::mutex> hold(runLock_);
    runChanged_.wait(hold, [this] { return !running_ || Closing(); });
    // threadWaiting_ is cleared once the thread has the runner role or sees closing. The notify
    // lets WaitForRunners see the change.
    threadWaiting_ = false;
    if (Closing()) {
      runChanged_.notify_all();
      return;
    }
    running_ = true;
  }
  // Runs without any lock of the object; the listener is told the result only while the object is
  // not closing.
  const bool ok = actions_.PrepareCheckList(root_, checkDatUrl_);
  Log(ok ? "checklist opt success" : "checklist opt fail");
  if (netListener_ != nullptr && !Closing()) {
    netListener_->OnVerifyFilePrepared(ok);
    Log(ok ? "OnVerifyFilePrepared success" : "OnVerifyFilePrepared fail");
  }
  if (!Closing()) DownloadWorker(ok, false);
  LeaveRunner();
}

void Q7NetResDown::StopAllThreadProc() { actions_.StopDownload(); }

}  // namespace resdown
