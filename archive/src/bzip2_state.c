// Reads libbz2's decoder state, which only its private header describes: the
// library is built from the same sources in the same build, so the layout
// matches. Also the library's internal-error hook, which a build without its
// stdio functions leaves to its user.
#include "bzip2_state.h"

#include <stdlib.h>

#include "bzlib_private.h"

int Bzip2FailedOnCrc(const bz_stream* strm) {
  const DState* s = (const DState*)strm->state;
  if (!s) return 0;
  // A block whose every byte was put out, checked and found wrong.
  if (s->state == BZ_X_OUTPUT && s->nblock_used == s->save_nblock + 1 && s->state_out_len == 0 &&
      s->calculatedBlockCRC != s->storedBlockCRC) {
    return 1;
  }
  // The stream's end read, with every block sound, and the combined CRC wrong.
  return s->state == BZ_X_IDLE && s->calculatedCombinedCRC != s->storedCombinedCRC;
}

// Called on a broken internal invariant of the library (never on bad input):
// its state can no longer be trusted, so the process ends rather than goes on.
void bz_internal_error(int errcode) {
  (void)errcode;
  abort();
}
