// The job classes: CDownBase and the list (CDownNN) and mirror (CDownN1) jobs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/write_folder.h"
#include "download/policy.h"
#include "download/stop_flag.h"
#include "job.h"
#include "progress_timer.h"

namespace down {

// Base of every job. Lives for one call of an entry point; held through
// shared_ptr by the entry point and by each NN_Stop that found it.
class CDownBase {
 public:
  virtual ~CDownBase();
  CDownBase(const CDownBase&) = delete;
  CDownBase& operator=(const CDownBase&) = delete;

  int32_t Id() const { return id_; }

  // Asks the job to stop: raises the stop flag and wakes every wait of the job.
  void RequestStop();
  bool StopRequested() const { return IsStopped(&stop); }
  // Sleeps ms, waking early on a stop request. True when the job is stopped.
  bool SleepUnlessStopped(DWORD ms) const;
  // Tells NN_Stop that the worker left its transfer loop or the job ended.
  void SignalEnded() { SetEvent(event.get()); }
  // Stores the id in the counters and checks what every job's setup takes:
  // both texts present, a folder that fits its buffer (given a trailing
  // separator in *folderText) and exists or can be made, and a list with a
  // "\r\n". False, after the refusal's trace line, when the job must end with 0.
  bool CheckJobArguments(const char* urls, const char* folder, int id, std::string* folderText);
  // Readies writeFolder for folderText (the checked folder): the folders
  // below topFolder are made and checked for links. False, after a trace
  // line, when a link stands among them or the folder cannot be checked.
  bool PrepareWriteFolder(const std::string& folderText);
  // Opens a file of the job in writeFolder; a link or a shared file found in
  // its place is traced (a fresh, empty file took its place).
  HANDLE OpenJobFile(const std::string& name, base::WriteOpen how, const base::WriteAccess& access,
                     base::Opened* opened) const;

  // The folder the caller was given, when the job's folder lies below it
  // (osprel's root, play's install folder); empty: the job's folder itself.
  // No link may stand among the folders between the two.
  std::string topFolder;
  // Where the job writes its files (every file is opened through it).
  base::WriteFolder writeFolder;

  StopFlag stop{0};
  int32_t kind = kJobNone;
  int32_t blockSize = kBlockSize;
  int32_t filesPerPass = 0;
  int32_t partsPerFile = 0;
  int32_t threadSlots = 0;
  std::vector<base::OwnedHandle> threads;
  base::OwnedHandle event;      // manual reset: worker left its transfer loop / job ended
  base::OwnedHandle stopEvent;  // manual reset: set by RequestStop, wakes the job's waits
  LockedProgress counters;
  LockedProgress message;
  ProgressTimer timer{&counters, &message};
  std::vector<std::unique_ptr<FileRecord>> files;

 protected:
  explicit CDownBase(int32_t id);

 private:
  const int32_t id_;  // fixed before registration, so NN_Stop can match it without a race
};

// A list of files downloaded one after another into one folder.
class CDownNN : public CDownBase {
 public:
  // progressContext: handed to the policy's progress observer (may be null).
  CDownNN(int32_t id, const DownPolicy& policy, void* progressContext = nullptr);

  // Checks the arguments, builds one file record per URL and runs the worker.
  // Returns 1, 0 or 2.
  int Setup(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
  int DownloadWorkerNN(HWND progressWindow, UINT periodMs);

 private:
  // Opens a record's data and progress files; 1 when ready, else the job's result.
  int OpenRecordFiles(FileRecord* record);
  // Without part files: creates the record's final file empty; 1 when ready, else 0.
  int CreateFinalFile(FileRecord* record);
  // Moves the completed data files into place; false when one could not be.
  bool PlaceDataFiles();
  // Fetches one file; true when every part of it completed.
  bool RunPass(FileRecord* record);

  DownPolicy policy_;
  void* progressContext_;
};

// One file split over a list of mirrors.
class CDownN1 : public CDownBase {
 public:
  CDownN1(int32_t id, const DownPolicy& policy);

  // Checks the arguments, keeps the mirrors of equal size and runs the
  // worker. Returns 1 or 0.
  int Setup(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
  int DownloadWorkerN1(HWND progressWindow, UINT periodMs);

 private:
  DownPolicy policy_;
};

}  // namespace down
