/*
 * Keeps one object's server, local and difference file lists across the check-list step and each
 * pass. PrepareCheckList fills the server list and, once, its set of names. BeginPass reloads and
 * sorts the local list. LookUpDifference rebuilds the difference and keeps the matched record in
 * looked_. DownloadPackage and RecordPlaced then use looked_ for the same request.
 */
#include "real_actions.h"

#include "base/text.h"
#include "download/base_url.h"
#include "extract_place.h"
#include "osprel_downloads.h"

#include <windows.h>

namespace resdown {

void RealPassActions::ResetLists() {
  server_.clear();
  local_.clear();
  diff_.clear();
  serverNames_.clear();
}

bool RealPassActions::PrepareCheckList(const std::string& root, const char* checkDatUrl) {
  if (!resdown::PrepareCheckList(root, checkDatUrl, server_, host_, download_)) return false;
  // The set is filled only while empty, so it keeps the first server list's names until ResetLists
  // clears it.
  if (serverNames_.empty()) {
    for (const FileListRecord& record : server_) serverNames_.insert(record.name);
  }
  return true;
}

bool RealPassActions::BeginPass(const std::string& root) {
  local_.clear();
  diff_.clear();
  if (!ReadLocalList(root, local_)) return false;
  SortLocalList(local_);
  return true;
}

bool RealPassActions::ServerListNames(const std::string& name) { return serverNames_.count(name) != 0; }

DiffLookup RealPassActions::LookUpDifference(const std::string& name, PackageRef& record) {
  // The difference is rebuilt from both lists on every lookup, so records that RecordPlaced
  // appended to local_ count on the next request.
  DiffFileLists(server_, local_, diff_);
  if (diff_.empty()) return DiffLookup::kNothingToFetch;
  SortDifferenceList(diff_);
  const FileListRecord* found = FindByName(diff_, name);
  if (found == nullptr) return DiffLookup::kCurrent;
  looked_ = *found;
  record.name = found->name;
  record.id = found->id;
  return DiffLookup::kFetch;
}

int RealPassActions::DownloadPackage(const PackageDownload& download) {
  // The base names the local file: the text behind it, slashes to hyphens.
  std::string base = download.baseUrl;
  // Only backslashes change here: "a\b" becomes "a/b" before the text is widened with the ANSI
  // code page.
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  if (!down::SetBaseUrl(base::NarrowToWide(base, CP_ACP))) return kDownloadFailed;
  // The archive about to be fetched again leaves the deleted set, so the next local-list write no
  // longer counts it as deleted.
  deletedArchives_.erase(PackageFileName(looked_));
  return DownloadPackageList(download.context, download.urlList, download.folder, nullptr, 0, 500, download.root);
}

bool RealPassActions::ExtractAndPlace(const PackageRef& record, const std::string& root) {
  return resdown::ExtractAndPlace(record.name, record.id, root, host_);
}

void RealPassActions::RecordPlaced(const PackageRef&, const std::string& root) {
  // Appended unsorted; BeginPass sorts the local list again on the next pass.
  local_.push_back(looked_);
  WriteLocalList(root, local_, &deletedArchives_);  // a failed write is not reported; the list in memory holds
}

void RealPassActions::EndRequest() { diff_.clear(); }

void RealPassActions::StopDownload() { resdown::StopDownload(0); }

}  // namespace resdown
