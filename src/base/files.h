// SPDX-License-Identifier: MIT
// File-system operations over UTF-8 paths. Behind them, for each system:
// files_*.cpp, the calls by path; openfile_*.cpp, File and FileLock;
// newfile_*.cpp, the files made new (replaceFile, openNewFile,
// openNumberedFile); files.cpp what both share. Nothing here throws: a
// failure comes back as an Error, or, for the yes/no questions, as "no".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace recomp::base {

bool isDir(const std::string& p);       // exists (following links) and is a folder
bool fileExists(const std::string& p);  // exists (following links) and is not a folder
bool pathExists(const std::string& p);  // anything, links not followed (a dangling link exists)

struct DirEntry {
  std::string name;
  bool dir;  // the entry itself is a folder (links are not followed)
};
// The folder's entries sorted by name; empty when it cannot be listed.
std::vector<DirEntry> listDir(const std::string& p);

// Creates the folder and its missing parents, parents first, one element at
// a time (no recursion, however deep the path): 0755 before the process's
// mask on POSIX; on Windows with a protected DACL that lets in only the
// user, SYSTEM and the Administrators, as the user's profile folder does, so
// a folder made where others may write inherits nothing from there.
Error makeDirs(const std::string& p);
// The whole file. Missing: kNotFound; a folder or an unreadable file is
// another error. Never throws.
Error readFile(const std::string& p, std::string& out);
// Writes the whole file, creating or truncating it with the given mode.
Error writeFile(const std::string& p, const std::string& data, unsigned mode);
// Writes to a temporary file in the same folder ("<p>.tmp<random>", held as
// createHeld holds one), makes it durable (File::sync) and renames it over
// p, so readers never see a half-written file; returns once the new name
// is on the disk too (the folder synced, or a rename written through).
Error replaceFile(const std::string& p, const std::string& data, unsigned mode);
// Start-up: removes the temporaries of replaceFile in dir that no running
// program holds (sweepUnheld): those of a run that ended half-way.
std::vector<std::string> sweepReplaceLeftovers(const std::string& dir);
// Appends data with one write to a file opened as File::openAppend opens it.
Error appendFile(const std::string& p, const std::string& data);
// A new file, read-write, made 0666 before the process's mask. Whatever
// has the name already (a file, or a link, which is not followed) is removed
// first and the file made anew, never written through. nullptr when it
// cannot be made.
std::FILE* openNewFile(const std::string& p);
// A new file, read-write, made 0666 before the process's mask, at p or,
// when that name is taken, at p with "-2", "-3", ... before its extension
// ("b-183803.log", "b-183803-2.log"); p becomes the name made. Made
// exclusively: nothing that is there is written over, replaced or followed
// (a link). nullptr when it cannot be made.
std::FILE* openNumberedFile(std::string& p);
// The n-th name openNumberedFile tries: p itself for 1, then "-n" before
// the extension.
std::string numberedName(const std::string& p, int n);
Error setMode(const std::string& p, unsigned mode);
// Removes a file (not a folder); a missing file is kNotFound.
Error removeFile(const std::string& p);

// The space free for this user on the disk that holds p, or would hold it:
// p's deepest folder that exists is asked.
Error freeSpace(const std::string& p, uint64_t& bytes);
// The room the file p itself takes on its disk (a link is not followed), and
// whether p is its only name: only then does removing p give that room
// back. False when p is not a regular file, or cannot be looked at.
bool fileRoom(const std::string& p, uint64_t& bytes, bool& onlyName);

// Makes what was written on the disks that hold these folders durable: on
// Linux one syncfs for each file system among them (a folder not made yet
// counts by its deepest folder that exists), elsewhere on POSIX a sync.
// Windows has no such call for a user: there each file that must last is
// flushed by itself (File::sync), and this does nothing.
Error syncDisks(const std::vector<std::string>& folders);

// The "\\?\" form of a full Windows path, which lifts the 260-character
// limit but also turns off the system's own clean-up: so the path is
// cleaned first ("/" becomes "\", "." and ".." are resolved).
// "C:\a\b" -> "\\?\C:\a\b", "\\server\share\x" -> "\\?\UNC\server\share\x"; a path
// already in the "\\?\" or "\\.\" form is kept. Empty for a path that is
// not absolute with a drive or a server, which must be made so first. Plain
// string rules, on every system; base::longPath (base/win.h) applies them.
std::string longPathForm(std::string_view p);

// An open file without a buffer of ours: every byte written is in the file
// at once, and a file still open for writing can be read through a second
// handle (a downloaded archive is extracted while still open). On Windows
// every handle lets others read, write and delete the file.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A file dropped while open was abandoned on a failure that is already
  // being reported; its own close error adds nothing.
  ~File() { (void)close(); }

  Error openRead(const std::string& p);
  // Write-only; made with mode when missing, truncated when present.
  Error create(const std::string& p, unsigned mode);
  // Read-write, made exclusively; a name already taken is kExists.
  Error createNew(const std::string& p, unsigned mode);
  // Write-only at the end, for a log: a plain file there is opened, never
  // through a link (O_NOFOLLOW; on Windows FILE_FLAG_OPEN_REPARSE_POINT,
  // and a reparse point is refused), and none there is made 0644,
  // exclusively (O_EXCL; CREATE_NEW). Anything but a plain file is an error.
  Error openAppend(const std::string& p);
  // Takes a file opened elsewhere (a file descriptor, or a HANDLE) as the
  // open file called p; one open before is closed first.
  void adopt(intptr_t handle, const std::string& p);

  Error write(const char* data, size_t n);
  // Up to n bytes at off; fewer only at the end of the file.
  Error readAt(uint64_t off, char* buf, size_t n, size_t& got);
  Error size(uint64_t& out);
  // Returns once every byte written is on the disk (fsync, FlushFileBuffers).
  Error sync();
  // The permission bits of the open file, whatever the creation mask was
  // (nothing to do on Windows).
  Error setMode(unsigned mode);
  Error close();

  bool isOpen() const { return h_ != -1; }
  intptr_t handle() const { return h_; }  // -1 when closed
  const std::string& path() const { return path_; }

 private:
  intptr_t h_ = -1;  // file descriptor or HANDLE
  std::string path_;
};

// An exclusive lock on a file, held through this object's own open file and
// not by the process: a second FileLock on the same file is refused in this
// process as in any other. The system lets go of it when the file is closed,
// also when the process ends without closing it (killed, crashed), so a
// lock is never left behind. flock on POSIX, LockFileEx on Windows.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // Opens p, made 0644 when missing (a link there is refused, not
  // followed), and locks it without waiting: kBusy while another holds it.
  Error acquire(const std::string& p);
  // As acquire, for a file that is there already and whose bytes are read
  // and written meanwhile (a download, a temporary file): never makes it
  // (kNotFound when missing), and on Windows, whose locks bind reads and
  // writes, locks a byte far beyond its data. Such locks exclude each other,
  // not those of acquire.
  Error acquireExisting(const std::string& p);
  // Whether p still names the locked file (not one made since under its name).
  bool holds(const std::string& p) const;
  void release();
  bool held() const { return h_ != -1; }

 private:
  intptr_t h_ = -1;  // file descriptor or HANDLE
};

// A temporary file of ours, held from its making until it goes: makes p new
// (File::createNew, kExists when the name is taken) and locks it
// (FileLock::acquireExisting) for as long as lock is held. A sweep
// (sweepUnheld, in this program or another) takes only files whose lock it
// can take, so only those whose run ended without removing them (killed,
// crashed, cut off). One swept between its making and the lock gives
// kExists too: the caller tries another name.
Error createHeld(const std::string& p, unsigned mode, File& f, FileLock& lock);
// Removes the files in dir whose names match pattern and that no program
// holds (createHeld); returns their paths.
std::vector<std::string> sweepUnheld(const std::string& dir, const std::string& pattern);

// The paths matching a pattern whose elements may hold "*", "?" and "[...]"
// (the platform's rules); a malformed pattern yields nothing. Matches within
// one folder come in name order.
std::vector<std::string> glob(const std::string& pattern);

}  // namespace recomp::base
