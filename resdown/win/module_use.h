// Keeps osprel loaded while one of its export calls runs. A host may free the
// library on another thread while a download export is under way; the code
// of the call must stay mapped until the call has returned, and the unload
// then follows without any further step of the host.
#pragma once

namespace resdown {

// Held for the length of one export call: declare it first in the export, so
// that it goes after everything else of the call. While any call holds one,
// the module holds one reference of its own (taken when the first call
// begins). The call that ends the last use hands that reference to the
// giver, a thread of the module, which waits until the ending thread has
// left the module's code or ended (a thread that refuses to be looked at, as
// one that is ending, is looked at again until it can be or has ended) and
// then gives it back. At most one giver runs: a last use that ends while it
// runs joins it, and it ends once nothing is left to it, with
// FreeLibraryAndExitThread for the reference it kept for itself. No thread
// frees a reference and then returns into the module: a plain FreeLibrary
// would return into unloaded code when the host has freed the library
// meanwhile; a reference whose hand-over cannot start stays the module's own
// until the next last use.
// Lock order: the loader lock, then the use lock. An export may be called
// from a library's entry (DllMain), which holds the loader lock; so nothing
// is done under the use lock that takes the loader lock (the module's
// reference is taken, threads are made and references given back outside
// it). The giver's looks hold the loader lock while the looked-at thread,
// which may hold the use lock, is suspended: the giver takes the use lock
// only between looks.
class ModuleUse {
 public:
  ModuleUse();
  // The hand-over of the last use is the last thing this thread does with
  // the module's data; only returns follow it.
  ~ModuleUse();
  ModuleUse(const ModuleUse&) = delete;
  ModuleUse& operator=(const ModuleUse&) = delete;
};

}  // namespace resdown
