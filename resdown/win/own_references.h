// The count behind osprel's own references to itself (module_use.cpp): how
// many export calls run and how many references the module holds of itself.
// Platform-free; the caller holds the use lock around every member.
#pragma once

namespace resdown {

class OwnReferences {
 public:
  // A call begins. True when it must take a reference for the module (none
  // is held); Took() records one taken, which may come in a later hold of the
  // lock (the reference is taken outside it): until then no other call begins
  // with true, and no call ends the last use before the taking call's own end.
  bool Begin() { return uses_++ == 0 && held_ == 0; }
  void Took() { ++held_; }
  // A call ends: the references to hand over now (all of them at the end of
  // the last use, else none). They are no longer counted as held.
  long End() {
    if (--uses_ != 0 || held_ == 0) return 0;
    const long handed = held_;
    held_ = 0;
    return handed;
  }
  // References whose hand-over could not start: held again, to go with the
  // next hand-over. Never freed by the thread that ended the use: it runs the
  // module's code, which the free could unmap under it.
  void NotHandedOver(long references) { held_ += references; }

 private:
  long uses_ = 0;  // export calls under way
  long held_ = 0;  // references the module holds of itself
};

}  // namespace resdown
