// Another program swapping a folder of an unpack for a link at one moment of
// its use, played through the download library's seams (the fit check and
// the directory move) and whichever seams the test adds for the others.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_extract.h"
#include "download/tree_fit.h"
#include "folder_swap.h"
#include "move_seam.h"
#include "outside_folder.h"

namespace testlinks {

// The moments of an unpack folder's use.
enum class SwapMoment {
  kJustMade,         // as soon as the folder is made
  kBeforeFirstItem,  // before the first item is written into it
  kBeforeFitCheck,   // after the extraction, before the tree is checked to fit
  kBeforeMove,       // before its first file moves
};

// A FolderSwap run at one moment. takesMove (may be null): whether a move
// into that folder (a trailing backslash) is the one the swap waits for;
// null takes the first.
struct SwapAt {
  SwapMoment moment;
  FolderSwap swap;
  bool (*takesMove)(const std::wstring& into) = nullptr;
  void At(SwapMoment now) {
    if (now == moment) swap.Swap();
  }
};

// Puts the fit check's and the move's seams on a SwapAt for the scope.
class DownloadSwapSeams {
 public:
  explicit DownloadSwapSeams(SwapAt& swap) {
    down::SetTreeFitSeamForTest(
        [](void* context, const std::wstring&, const std::wstring&) {
          static_cast<SwapAt*>(context)->At(SwapMoment::kBeforeFitCheck);
        },
        &swap);
    down::SetMoveSeamForTest(
        [](void* context, const std::wstring& into, const std::wstring&) {
          auto* s = static_cast<SwapAt*>(context);
          if (s->takesMove == nullptr || s->takesMove(into)) s->At(SwapMoment::kBeforeMove);
        },
        &swap);
  }
  ~DownloadSwapSeams() {
    down::SetTreeFitSeamForTest(nullptr, nullptr);
    down::SetMoveSeamForTest(nullptr, nullptr);
  }
  DownloadSwapSeams(const DownloadSwapSeams&) = delete;
  DownloadSwapSeams& operator=(const DownloadSwapSeams&) = delete;
};

// Puts the extraction's seam (archive/archive_extract.h) on a SwapAt for the
// scope: its kBeforeFirstItem moment comes before the first kept item.
class ExtractSwapSeam {
 public:
  explicit ExtractSwapSeam(SwapAt& swap) {
    SetExtractSeamForTest(
        [](void* context, const std::wstring&, std::u16string_view) {
          static_cast<SwapAt*>(context)->At(SwapMoment::kBeforeFirstItem);
        },
        &swap);
  }
  ~ExtractSwapSeam() { SetExtractSeamForTest(nullptr, nullptr); }
  ExtractSwapSeam(const ExtractSwapSeam&) = delete;
  ExtractSwapSeam& operator=(const ExtractSwapSeam&) = delete;
};

// The checks of every swap: it ran; the folder was held, so the rename was
// refused (were it not, the run must at least not have completed in the
// swapped folder); the outside folder is as it was. True when the rename
// was refused: the run should then have completed as if nothing happened.
inline bool ExpectSwapRefused(const SwapAt& swapAt, bool completed, const OutsideFolder& outside) {
  EXPECT_TRUE(swapAt.swap.tried);
  EXPECT_FALSE(swapAt.swap.renamed) << "renamed while in use: the folder was not held";
  EXPECT_FALSE(swapAt.swap.renamed && completed) << "the run went on in a folder swapped for a link";
  EXPECT_EQ("", outside.Changes());
  if (swapAt.swap.renamed) return false;
  EXPECT_TRUE(completed);
  return true;
}

}  // namespace testlinks
