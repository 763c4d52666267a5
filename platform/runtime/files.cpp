#include "platform/runtime/files.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vekt::runtime {
std::string TextOfPath(std::string_view path) {
  std::string text;
  return TryUtf8ToCp1252(path, text) ? text : std::string(path);
}

std::string PathOfText(std::string_view text) {
  return Cp1252ToUtf8(text);
}

std::string EnvironmentText(const char *name) {
  const char *value = std::getenv(name);
  return value ? TextOfPath(value) : std::string();
}

std::string SystemErrorText(int error) {
  return std::generic_category().message(error);
}

[[noreturn]] static void RaiseOpenError(const std::string &path, int error) {
  throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(error));
}

[[noreturn]] static void RaiseCreateError(const std::string &path, int error) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + AtomicWriteErrorText(error));
}

// 0, or the errno of the failed write.
static int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string ReadFileBytes(const std::string &path) {
  const int fd = ::open(PathOfText(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    RaiseOpenError(path, errno);
  std::string bytes;
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      error = errno; // a folder opens but does not read: EISDIR
    if (got <= 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error)
    RaiseOpenError(path, error);
  return bytes;
}

// Every writer of a file uses the one temporary file beside it (rename() is
// atomic only within one file system) and holds a lock on it from its
// creation to its rename. A temporary file found unlocked was left by a
// writer that was killed: the next writer removes it. One found locked is a
// live writer's, whose end is waited for.
static std::string TemporaryOf(const std::string &target) {
  return target + ".vekt.tmp";
}

// True when \p path (a kernel path) still names the file open at \p fd; false
// with errno ENOENT when it was removed or another file took its name.
static bool NamesTheOpenFile(int fd, const std::string &path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) {
    errno = ENOENT;
    return false;
  }
  errno = held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : ENOENT;
  return errno == 0;
}

// Locks \p fd, waiting for the writer that holds it; true when \p path still
// names the locked file afterwards (it is not when that writer renamed or
// removed it meanwhile). False with errno when no lock can be had, and
// EWOULDBLOCK when the holder kept it for kWriterWaitMs: anyone who can open
// a leftover could otherwise stall every writer of the file. The wait is
// the program's clock's, in short steps.
static bool LockedUnderItsName(int fd, const std::string &path) {
  Clock &clock = CurrentClock();
  const uint64_t start = clock.MonotonicMs();
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK || clock.MonotonicMs() - start >= kWriterWaitMs)
      return false;
    clock.Sleep(std::chrono::milliseconds(10));
  }
  return NamesTheOpenFile(fd, path);
}

// Removes the temporary file of another writer once that writer is gone;
// 0 when the name may be tried again, else the errno that stops the write.
static int RemoveLeftover(const std::string &temp) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) // a mode without reading: any opening locks
    fd = ::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? 0 : errno;
  int error = 0;
  if (LockedUnderItsName(fd, temp))
    ::unlink(temp.c_str());
  else if (errno != ENOENT)
    error = errno; // no lock on this file system: a leftover cannot be told apart
  ::close(fd);
  return error;
}

// The target's temporary file, new and locked; -1 with errno on failure.
static int CreateTemporary(const std::string &temp, mode_t mode) {
  for (;;) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (LockedUnderItsName(fd, temp))
        return fd;
      const int error = errno;
      ::close(fd);
      if (error != ENOENT) {
        errno = error;
        return -1;
      }
      continue; // another writer took it for a leftover before the lock
    }
    if (errno != EEXIST)
      return -1;
    if (const int error = RemoveLeftover(temp)) {
      errno = error;
      return -1;
    }
  }
}

int WriteKernelFileAtomically(const std::string &path, std::string_view bytes, unsigned mode) {
  // A file that is there keeps its rights and owner, and a link keeps its
  // place: the new file goes beside the file the link leads to and replaces
  // that one, as writing over it in place would.
  std::string target = path;
  struct stat existing;
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replacing) {
    if (char *real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      ::free(real);
    }
  }
  // The temporary file never has more rights than the file it becomes: one
  // opened in a wider moment could be read through that opening to the end.
  // Kept for another owner or group it has its owner's rights alone until
  // it is theirs. A new file without a mode has 0666 less the umask, as any file the
  // user creates.
  const bool givenAway =
      !mode && replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid());
  const mode_t rights = mode ? mode : replacing ? existing.st_mode & 07777 : 0666;
  const std::string temp = TemporaryOf(target);
  const int fd = CreateTemporary(temp, givenAway ? rights & 0700 : rights & 0777);
  if (fd < 0)
    return errno;
  int error = 0;
  // Only root may give a file away; anyone else keeps the file as their own.
  if (givenAway)
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
  // Exactly the rights: the umask may have taken some at the creation.
  if ((mode || replacing) && ::fchmod(fd, rights) != 0)
    error = errno;
  if (!error)
    error = WriteAll(fd, bytes);
  if (!error && ::fsync(fd) != 0)
    error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0)
    error = errno;
  if (error)
    ::unlink(temp.c_str()); // the old file, if any, is untouched
  // Closing ends the lock, so it comes after the rename: no writer takes the
  // file for a leftover while it has its temporary name. The data is synced
  // by then, and close() has nothing left to report.
  ::close(fd);
  return error;
}

int CreateLockedFile(const std::string &folder, const std::string &prefix,
                     const std::string &suffix, std::string_view bytes, std::string &path) {
  const std::string pattern = folder + prefix + "XXXXXX" + suffix;
  const int suffixLength = static_cast<int>(PathOfText(suffix).size());
  // RemoveUnlockedFiles may lock a file made here before this does, and
  // remove it: another name is made then. Every removal holds the lock, so a
  // file locked here and still named is this one for good.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = PathOfText(pattern);
    const int fd = ::mkostemps(name.data(), suffixLength, O_CLOEXEC);
    if (fd < 0)
      RaiseCreateError(pattern, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (NamesTheOpenFile(fd, name)) {
        path = TextOfPath(name);
        if (const int error = WriteAll(fd, bytes)) {
          ::unlink(name.c_str());
          ::close(fd);
          RaiseCreateError(path, error);
        }
        return fd;
      }
    } else if (errno != EWOULDBLOCK) {
      // Without locks no one could tell the file in use: none is made.
      const int error = errno;
      ::unlink(name.c_str());
      ::close(fd);
      RaiseCreateError(TextOfPath(name), error);
    }
    ::close(fd);
  }
  RaiseCreateError(pattern, EEXIST);
}

void RemoveUnlockedFiles(const std::string &folder,
                         const std::function<bool(const std::string &name)> &kind) {
  const std::string kernelFolder = PathOfText(folder);
  std::vector<std::string> names;
  if (DIR *dir = ::opendir(kernelFolder.c_str())) {
    while (const dirent *entry = ::readdir(dir))
      if (kind(entry->d_name))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  for (const std::string &name : names) {
    const std::string file = kernelFolder + name;
    // Never waited on: a FIFO under such a name is not opened for good.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesTheOpenFile(fd, file))
      ::unlink(file.c_str());
    ::close(fd);
  }
}

int RemoveKernelFile(const std::string &path) {
  // The leftover first: a live writer is waited for, and what it renames
  // into place is then removed with the rest.
  (void)RemoveLeftover(TemporaryOf(path));
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::string AtomicWriteErrorText(int error) {
  if (error == EWOULDBLOCK)
    return "Another writer has kept it locked for more than " +
           std::to_string(kWriterWaitMs / 1000) + " seconds.";
  return SystemErrorText(error);
}

void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode) {
  if (const int error = WriteKernelFileAtomically(PathOfText(path), bytes, mode))
    RaiseCreateError(path, error);
}

void AppendFileBytes(const std::string &path, std::string_view bytes) {
  // No O_CREAT: appending never brings a file into being.
  const int fd = ::open(PathOfText(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    RaiseOpenError(path, errno);
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && !error)
    error = errno;
  if (error)
    RaiseOpenError(path, error);
}

bool FileExists(const std::string &path) {
  struct stat info;
  return ::stat(PathOfText(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat info;
  return ::stat(PathOfText(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ForceDirectories(const std::string &path) {
  if (path.empty())
    return false;
  // Each prefix ending before a '/' is created in turn, then the whole path;
  // one that exists already (made by someone else meanwhile, too) is fine.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = PathOfText(path.substr(0, slash));
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  return DirectoryExists(path);
}

bool DeleteFile(const std::string &path) {
  const std::string file = PathOfText(path);
  struct stat info;
  // unlink() would not remove a folder anyway, but says so only as EISDIR.
  return ::lstat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(file.c_str()) == 0;
}

// The kind of what \p info describes, for ReadRegularFile.
static RegularFileRead KindOf(const struct stat &info, std::size_t limit) {
  if (S_ISLNK(info.st_mode))
    return RegularFileRead::Link;
  if (S_ISDIR(info.st_mode))
    return RegularFileRead::Folder;
  if (!S_ISREG(info.st_mode))
    return RegularFileRead::Special;
  return static_cast<std::uintmax_t>(info.st_size) > limit ? RegularFileRead::TooLarge
                                                           : RegularFileRead::Read;
}

RegularFileRead ReadRegularFile(const std::string &path, std::size_t limit, std::string &bytes,
                                int &error) {
  bytes.clear();
  error = 0;
  const std::string file = PathOfText(path);
  // Looked at before opening: opening a FIFO or a device can wait, or do
  // something to it.
  struct stat info;
  if (::lstat(file.c_str(), &info) != 0) {
    error = errno;
    return error == ENOENT ? RegularFileRead::Missing : RegularFileRead::Unreadable;
  }
  if (const RegularFileRead kind = KindOf(info, limit); kind != RegularFileRead::Read)
    return kind;
  // Something else may have taken its place meanwhile: what was opened is
  // looked at again, and never waited on.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOENT  ? RegularFileRead::Missing
           : error == ELOOP ? RegularFileRead::Link
                            : RegularFileRead::Unreadable;
  }
  RegularFileRead kind =
      ::fstat(fd, &info) == 0 ? KindOf(info, limit) : RegularFileRead::Unreadable;
  if (kind == RegularFileRead::Unreadable)
    error = errno;
  char buffer[65536];
  while (kind == RegularFileRead::Read) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      error = errno;
      kind = RegularFileRead::Unreadable;
    } else if (got == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      kind = RegularFileRead::TooLarge; // it grew
    } else {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (kind != RegularFileRead::Read)
    bytes.clear();
  return kind;
}

int RenameNoReplace(const std::string &from, const std::string &to) {
  const std::string source = PathOfText(from), target = PathOfText(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system that cannot refuse in the rename itself: looked at first.
  struct stat info;
  if (::lstat(target.c_str(), &info) == 0)
    return EEXIST;
  return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}
} // namespace vekt::runtime
