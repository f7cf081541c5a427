// The pass actions of the shipped library: the process-wide file lists, the
// check-list step, the package download through NN_Down_Multiple, unpacking
// and placement, the local-list write and the stop.
#pragma once

#include <string>
#include <unordered_set>

#include "file_lists.h"
#include "list_files.h"
#include "pass_actions.h"
#include "resdown_host.h"

namespace resdown {

class RealPassActions final : public IPassActions {
 public:
  // download: the check list's download (DownloadUrlList in the library).
  RealPassActions(IResDownHost& host, ListDownloader download) : host_(host), download_(download) {}

  void ResetLists() override;
  bool PrepareCheckList(const std::string& root, const char* checkDatUrl) override;
  bool BeginPass(const std::string& root) override;
  bool ServerListNames(const std::string& name) override;
  DiffLookup LookUpDifference(const std::string& name, PackageRef& record) override;
  int DownloadPackage(const PackageDownload& download) override;
  bool ExtractAndPlace(const PackageRef& record, const std::string& root) override;
  void RecordPlaced(const PackageRef& record, const std::string& root) override;
  void EndRequest() override;
  void StopDownload() override;

 private:
  IResDownHost& host_;
  const ListDownloader download_;
  // Used by one check-list step or pass at a time (the object's runner).
  FileList server_;
  FileList local_;
  FileList diff_;
  std::unordered_set<std::string> serverNames_;
  FileListRecord looked_;  // the difference record of the current request
  // Archives in Download\0 known to be deleted since this process wrote the
  // local list; a package downloaded again leaves it.
  std::unordered_set<std::string> deletedArchives_;
};

}  // namespace resdown
