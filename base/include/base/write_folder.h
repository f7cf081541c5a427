// Opening files for writing so that no byte ever goes through a link.
//
// Whoever can write into an install folder can plant a symbolic link, a
// junction or a hard link where a program is about to write one of its
// files; a program that runs elevated (play) would then overwrite or delete
// any file on the machine. Every file the download library writes is opened
// here, under one rule:
// - the folder it lies in is reached from the folder the caller was given
//   without passing a link (a link among the folders made below it is
//   refused, nothing is created or written through it);
// - a name that stands as a link, or as a file with more than one hard link,
//   is never opened: a fresh file is moved into its place (a rename replaces
//   the link itself, never what it points to) and that file is opened;
// - the opened handle itself is checked (no reparse point, one link, its
//   final path is the expected one), so a name swapped between a check and
//   the open is caught as well;
// - the folders below the caller's folder stay open without delete sharing
//   while the WriteFolder lives, so none of them can be renamed, removed or
//   swapped for a link in the meantime; and a fresh file's own final path is
//   checked before it is renamed onto a name.
// Under wine a host symbolic link to a file shows as a plain file, and both
// deleting and renaming it act on its target; only its final path gives it
// away, and a rename onto its name replaces the link. Hence removal here is
// "rename a fresh file over the name, delete that file by its handle".
// A check costs a few calls per file opened, never per write.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"

namespace base {

// The error of a refusal because a folder on the way is a link
// (ERROR_STOPPED_ON_SYMLINK, which mingw's headers do not name).
constexpr DWORD kLinkOnTheWay = 681;

// What Open does with a file that already stands at the name.
enum class WriteOpen {
  kFresh,  // emptied (a plain file of its own) or replaced: the file starts empty
  kReuse,  // a plain file of its own is opened as it is; anything else is replaced by an empty file
};

// What Open found and did.
enum class Opened {
  kFailed,    // nothing open; GetLastError says why
  kCreated,   // no file stood there: a new one was made
  kReused,    // a plain file of its own was opened (kReuse), or emptied (kFresh)
  kReplaced,  // a link or a shared file stood there: a fresh empty file took its place
};

// How the caller wants the handle (CreateFile's access, share mode and flags;
// FILE_READ_ATTRIBUTES and FILE_FLAG_OPEN_REPARSE_POINT are always added: the
// handle is checked before it is returned).
struct WriteAccess {
  DWORD access;
  DWORD share;
  DWORD flags;
};

// A file's identity on its volume: the same for every name of one file.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity& o) const {
    return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
  }
};

// The identity of an open file; false when it cannot be read.
bool IdentityOf(HANDLE file, FileIdentity* identity);

// Opens a folder that is to stay what it is: the handle shares reading and
// writing but not deletion, so while it is open the folder can be neither
// renamed nor removed (nor put aside for a link). INVALID_HANDLE_VALUE when
// it cannot be opened or is itself a link (GetLastError kLinkOnTheWay) or no
// folder (ERROR_DIRECTORY).
HANDLE HoldFolder(const std::wstring& folder);

// For tests: runs at the start of every Open (a removal opens too), that is
// between Prepare and the open, with the name to be opened. Null: none.
using WriteFolderSeam = void (*)(void* context, const std::wstring& name);
void SetWriteFolderSeamForTest(WriteFolderSeam seam, void* context);
// For tests: runs when CreateChild has made and holds a folder, with its
// full path. Null: none.
void SetFolderMadeSeamForTest(WriteFolderSeam seam, void* context);

// A folder files are written into, checked once to be reached from the
// folder the caller was given without a link, and held (HoldFolder) from
// below that folder down for as long as it lives.
class WriteFolder {
 public:
  // Makes the folders from top down to folder (folder at or below top; when
  // it is not, top is folder itself), refusing a link among those below top,
  // and checks that folder's final path is top's followed by the same names
  // (read in the DOS form, or in the NT form on a volume without a DOS one).
  // The folders below top stay held until the next Prepare or the end of
  // this object. top must exist. False with GetLastError (kLinkOnTheWay for a link).
  bool Prepare(const std::wstring& top, const std::wstring& folder);
  bool Prepare(const std::string& top, const std::string& folder);  // ANSI code page
  // Opens an install (or program) folder as the caller names it: made with
  // any missing folders above it and held as reached, links on its path
  // followed (the folder the user installed to is that path). The one place
  // where a path becomes a held folder: every folder below it is reached from
  // it by PrepareChild or CreateChild. False with GetLastError
  // (ERROR_DIRECTORY for a file in its place).
  bool PrepareGiven(const std::wstring& folder);
  // Prepares name, a folder directly in parent (made when missing), by the
  // rule of Prepare: a link standing there is refused (kLinkOnTheWay), as is
  // a file (ERROR_DIRECTORY). Only that folder is held here: parent must stay
  // prepared while this object is used (its holds keep the folders above).
  // One open per folder: a tree is prepared top-down, each folder once.
  bool PrepareChild(const WriteFolder& parent, const std::wstring& name);
  // Makes name, a fresh folder directly in parent, and holds it as
  // PrepareChild does: anything standing at name already (a link, a folder
  // left over) makes it fail (ERROR_ALREADY_EXISTS), so nothing is ever
  // written into a folder this call did not make.
  bool CreateChild(const WriteFolder& parent, const std::wstring& name);
  // Enters name, a real folder directly in parent, to empty and remove it:
  // checked as PrepareChild checks (reached through parent by this one name),
  // never made (missing: false, ERROR_FILE_NOT_FOUND), and held with the
  // right to delete it, which RemoveEmptied uses, still without delete
  // sharing. A link at name is never entered (false, kLinkOnTheWay).
  bool EnterChildToRemove(const WriteFolder& parent, const std::wstring& name);
  // Removes this folder, entered by EnterChildToRemove and emptied since, by
  // its own hold: the very folder checked goes, whatever its name leads to
  // now. It is no longer prepared afterwards. False with GetLastError
  // (ERROR_DIR_NOT_EMPTY when something is left in it).
  bool RemoveEmptied();
  // One entry of a folder as its listing shows it.
  struct Entry {
    std::wstring name;
    DWORD attributes = 0;
  };
  // The entries of this folder ("." and ".." left out), read now through an
  // open checked to reach the folder held. False with GetLastError.
  bool ListEntries(std::vector<Entry>* entries) const;
  bool prepared() const { return !final_.empty(); }
  // The folder with a trailing backslash.
  const std::wstring& path() const { return path_; }

  // Opens folder\name (a plain name, no separator) for writing by the rule
  // above. Returns the handle (INVALID_HANDLE_VALUE when kFailed).
  HANDLE Open(const std::wstring& name, WriteOpen how, const WriteAccess& access, Opened* opened = nullptr) const;
  HANDLE Open(const std::string& name, WriteOpen how, const WriteAccess& access, Opened* opened = nullptr) const;
  // Removes folder\name without following a link; true when nothing stands
  // there afterwards (also when nothing stood there). A plain file of its own
  // standing there is deleted by its handle, its read-only attribute cleared
  // through that handle first; anything else (a link, one name of a file with
  // more) is replaced by a fresh file that is then deleted, so the attributes
  // of a file elsewhere are never changed. A link to a folder is removed as a
  // link, by a handle that is checked to be that link lying here; where the
  // system opens only what the link leads to (a host link under wine) it is
  // left as it is (false, kLinkOnTheWay). A real folder is left alone
  // (false, ERROR_DIRECTORY).
  bool Remove(const std::wstring& name) const;
  bool Remove(const std::string& name) const;
  // Renames folder\from (a file this folder wrote) onto folder\to, replacing
  // what stands at to: a rename replaces a link itself and never writes
  // through it; nor is an entry that to reaches as another of its names (an
  // 8.3 alias) ever replaced (ERROR_ALREADY_EXISTS, base/entry_name.h).
  // writeThrough adds MOVEFILE_WRITE_THROUGH. False with GetLastError.
  bool Rename(const std::wstring& from, const std::wstring& to, bool writeThrough) const;
  bool Rename(const std::string& from, const std::string& to, bool writeThrough) const;  // ANSI code page
  // Length of folder\name when it is a plain file of its own, else -1 (a
  // missing file, a link, a file with another name elsewhere).
  int64_t PlainFileLength(const std::string& name) const;
  // Names file, a fresh file this process made with Open (in this folder or
  // another prepared folder on the same volume) and still holds open with
  // DELETE access, as name here: renamed by that handle, so the very file
  // written moves, with no second open. What stands at name is replaced (a
  // link, or one name of a shared file, as a name and never followed); a
  // folder is not, nor an entry name reaches as another of its names (an 8.3
  // alias: ERROR_ALREADY_EXISTS). Its landing here is checked: a file that lands elsewhere
  // (a folder on the way swapped by a program its hold does not bind) is
  // deleted. False with GetLastError (kLinkOnTheWay when it landed elsewhere).
  bool NameOpenFile(HANDLE file, const std::wstring& name) const;
  // Sets the attributes (as SetFileAttributesW takes them) of folder\name
  // through its own handle, only when it is a plain file of its own or a
  // real folder lying here: attributes belong to the file, so a link's or a
  // shared file's are never changed (false, kLinkOnTheWay).
  bool SetAttributes(const std::wstring& name, DWORD attributes) const;

  // What MoveIn did.
  enum class Moved {
    kMoved,      // the file lies at name, a plain file of its own
    kFailed,     // nothing moved: the file could not be opened (not found,
                 // in use without delete sharing) or renamed (GetLastError)
    kRefused,    // the file at from's fromName is a link, shared with another
                 // name or does not lie in from: left as it is
    kElsewhere,  // it did not land in this folder (a folder on the way was
                 // swapped by a program its hold does not bind, as a host
                 // program under wine): sent back to from
  };
  // Moves the plain file of its own at fromName in from (this folder too, for
  // a rename) to name here. The file is opened and checked first and moved
  // by its handle, so the very file checked moves: a link at fromName is
  // never followed (nor what it points to moved). A file standing at name is
  // replaced when replace (a link there as a link, never what it points to),
  // never an entry name reaches as another of its names (an 8.3 alias:
  // kFailed, ERROR_ALREADY_EXISTS);
  // across volumes the bytes go into a fresh file made here, renamed onto
  // name, and the original is deleted. The moved file's final path is
  // checked to be here. clearReadOnly: a read-only file moved is made
  // writable (changed on that checked handle, never by name).
  Moved MoveIn(const WriteFolder& from, const std::wstring& fromName, const std::wstring& name, bool replace,
               bool clearReadOnly = false) const;
  // Deletes the plain file of its own at name by its handle; a link or a
  // shared file there is removed as Remove does (the name alone goes). True
  // when nothing stands there afterwards (or a delete is pending: the file
  // is open with delete sharing); false for a file that cannot be deleted
  // (read-only, a running program, open without delete sharing).
  bool Delete(const std::wstring& name) const;
  // Removes name, an empty real folder of its own lying here, entered as
  // EnterChildToRemove enters it and removed by that hold (a link or a
  // folder reached by another name is left alone: kLinkOnTheWay; a file:
  // ERROR_DIRECTORY). The folder must not be held (prepared) meanwhile.
  // False with GetLastError (a folder with entries stays: ERROR_DIR_NOT_EMPTY).
  bool RemoveEmptyFolder(const std::wstring& name) const;
  // Opens folder\name for reading (shared for reading and writing) when it
  // is a plain file of its own standing there; else INVALID_HANDLE_VALUE
  // (kLinkOnTheWay when something else stands there).
  HANDLE OpenToRead(const std::wstring& name) const;

 private:
  // The handle is a plain file of its own standing as folder\name.
  bool IsPlainFileHere(HANDLE file, const std::wstring& name) const;
  HANDLE ReplaceWithFresh(const std::wstring& name, const WriteAccess& access) const;
  // Becomes name in parent, checked and held as held.
  // Forgets the folder held so far; false (ERROR_INVALID_PARAMETER) unless
  // parent is prepared and name a plain name: the start of taking a child.
  bool StartChild(const WriteFolder& parent, const std::wstring& name);
  void TakeChild(const WriteFolder& parent, const std::wstring& name, OwnedHandle held);
  // Removes the link to a folder standing at name (see Remove).
  bool RemoveFolderLink(const std::wstring& name) const;
  // The bytes, times and attributes of source into a fresh file made here,
  // then renamed onto name; placed gets that file's handle.
  // The final path of an open file or folder, read in this folder's form.
  std::wstring FinalPathOfHandle(HANDLE file) const;
  bool CopyInto(HANDLE source, const std::wstring& name, bool replace, HANDLE* placed) const;

  std::wstring path_;   // with a trailing backslash
  std::wstring final_;  // the folder's final path, without a trailing backslash
  std::vector<OwnedHandle> held_;  // the folders below top down to the folder (HoldFolder), or
                                   // the folder alone (PrepareGiven, PrepareChild)
  DWORD volumeName_ = VOLUME_NAME_DOS;  // the form final_ names its volume in
};

// The folders below one top folder that a run (an extraction) writes into,
// each prepared as a WriteFolder from its parent (top for the first level) at
// its first use and kept, held, until this object ends: checked once per run,
// not once per file, and none of them can be swapped for a link between two
// files. Not thread-safe.
class WriteFolderTree {
 public:
  // top: a full path (a trailing backslash or none).
  explicit WriteFolderTree(std::wstring top);
  // top: a folder the caller holds (prepared), which must outlive this
  // object; Top() is that folder and every folder below is reached from it.
  explicit WriteFolderTree(const WriteFolder& top);
  // The top folder itself, made when it is missing (below the nearest folder
  // above it that exists, by Prepare's rule). Null when it cannot be made or
  // entered (GetLastError).
  const WriteFolder* Top();
  // The folder relative below top ("a\\b\\" or "a\\b"; empty: top itself),
  // made or entered at its first use. Null when a link or a file stands on
  // the way or it cannot be made (GetLastError: kLinkOnTheWay for a link).
  const WriteFolder* Folder(const std::wstring& relative);

 private:
  std::wstring top_;  // with a trailing backslash
  WriteFolder topFolder_;
  const WriteFolder* heldTop_ = nullptr;  // the caller's held top, when given
  // By relative path as spelled, without a trailing backslash (two spellings
  // of one folder are two entries, each checked and held).
  std::map<std::wstring, std::unique_ptr<WriteFolder>> below_;
};

// The read of an open handle's final path (GetFinalPathNameByHandleW by
// default); tests put one here that fails for the DOS form, as the system's
// does on volumes the mount manager does not know. Null restores the default.
using FinalPathQuery = DWORD(WINAPI*)(HANDLE file, wchar_t* buffer, DWORD size, DWORD flags);
void SetFinalPathQueryForTest(FinalPathQuery query);

// Opens a file written earlier again, for writing: only when the name still
// leads to that very file (same identity, no link, one name). Else
// INVALID_HANDLE_VALUE with GetLastError kLinkOnTheWay.
HANDLE OpenSameFile(const std::wstring& path, const FileIdentity& identity, const WriteAccess& access);

// Removes the file at path, which lies at or below top (an install or
// program folder), by WriteFolder's rule: its folder reached from top
// without a link and held meanwhile, the name removed as WriteFolder::Remove
// does. True when nothing stands there afterwards (also when nothing stood
// there, or its folder is missing); false with GetLastError (kLinkOnTheWay
// for a link among the folders).
bool RemoveUnder(const std::wstring& top, const std::wstring& path);

}  // namespace base
