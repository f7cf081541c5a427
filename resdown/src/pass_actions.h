// The outside actions of osprel's check-list step and worker pass, behind one
// seam so that the queue object and the pass run without a network or disk in
// tests and in the native stress run. The pass calls them on its own thread,
// one pass at a time, and holds no lock of the object while it does.
#pragma once

#include <string>

class DownloadProgressContext;

namespace resdown {

// A package record of the difference list, as far as the pass needs it.
struct PackageRef {
  std::string name;  // the package name on the server
  int id = 0;        // its number: server folder and local name prefix
};

// Outcome of looking a requested name up in the difference list.
enum class DiffLookup {
  kNothingToFetch,  // the difference list is empty: every package is current
  kCurrent,         // the list has other packages, not this one
  kFetch,           // this package must be fetched: record filled
};

// Values of the package download step.
constexpr int kDownloadComplete = 1;
constexpr int kDownloadFailed = 0;
constexpr int kDownloadStopped = -199;
constexpr int kDownloadNotMade = -1;  // empty address list or root

// One package download: every text is NUL-terminated and lives for the call.
struct PackageDownload {
  const char* baseUrl;   // becomes the download library's base for local names
  const char* urlList;   // one address followed by "\r\n"
  const char* folder;    // root\Download\0
  DownloadProgressContext* context;  // the object's current download context
  const char* root;      // the root: no link may stand among the folders from it down to folder
};

class IPassActions {
 public:
  virtual ~IPassActions() = default;
  // Empties the server, local and difference lists (at Init).
  virtual void ResetLists() = 0;
  // Makes sure the server file list is filled (fetched once per process)
  // from checkDatUrl into root.
  virtual bool PrepareCheckList(const std::string& root, const char* checkDatUrl) = 0;
  // Empties the local and difference lists, reads the local list file and
  // sorts it; false when the file can be neither opened nor created.
  virtual bool BeginPass(const std::string& root) = 0;
  // True when the server file list names the package.
  virtual bool ServerListNames(const std::string& name) = 0;
  // Computes the difference list and looks name up in it (smallest id first).
  virtual DiffLookup LookUpDifference(const std::string& name, PackageRef& record) = 0;
  // Runs the download under job id 0; one of the kDownload values.
  virtual int DownloadPackage(const PackageDownload& download) = 0;
  // Unpacks the downloaded package and moves it into the root folder.
  virtual bool ExtractAndPlace(const PackageRef& record, const std::string& root) = 0;
  // Appends the looked-up record to the local list and rewrites its file.
  virtual void RecordPlaced(const PackageRef& record, const std::string& root) = 0;
  // Empties the difference list (computed afresh for every request).
  virtual void EndRequest() = 0;
  // Stops the running download (job id 0); nothing when none runs.
  virtual void StopDownload() = 0;
};

}  // namespace resdown
