#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The few kernel file services the program needs.
//
// Paths, environment values and program arguments are an encoding edge: on
// Linux they are UTF-8 bytes, while text inside the program is Windows-1252.
// The rule: the program holds file names as text. A path or environment
// value becomes text through TextOfPath where it comes in (the environment,
// a folder listing, the executable's place) and is shown or put in messages
// as that text; text that names a file becomes a path through PathOfText
// only at the call that reaches the kernel. The functions below take text
// and follow the rule themselves.
namespace vekt::runtime {
/// A path (or environment value) as Windows-1252 text to show: its UTF-8 read
/// as characters; bytes that are not UTF-8 are kept as they are.
std::string TextOfPath(std::string_view path);
/// Windows-1252 text naming a file as the kernel's path (UTF-8).
std::string PathOfText(std::string_view text);

/// The value of the environment variable \p name as text; empty when unset.
std::string EnvironmentText(const char *name);

/// The whole file, byte for byte.
/// \throws EFOpenError "Cannot open file \"%s\". %s" with the system's message.
std::string ReadFileBytes(const std::string &path);
/// What ReadRegularFile found at a path.
enum class RegularFileRead : std::uint8_t {
  Read,      ///< a regular file, read whole
  Missing,   ///< nothing there
  Link,      ///< a symbolic link, dangling or not: not followed
  Folder,    ///< a folder
  Special,   ///< a FIFO, a socket or a device: nothing waits on one
  TooLarge,  ///< a regular file longer than the limit
  Unreadable ///< it could not be opened or read
};
/// Reads \p path whole into \p bytes only when it is itself a regular file
/// of at most \p limit bytes: a link is not followed, a FIFO or a device is
/// never opened, and no more than \p limit bytes are read of one that grows
/// meanwhile. \p error takes the errno of Unreadable (0 otherwise); \p bytes
/// is left empty but for Read.
RegularFileRead ReadRegularFile(const std::string &path, std::size_t limit, std::string &bytes,
                                int &error);
/// Moves \p from to \p to within one file system, never over something
/// already at \p to: 0, or the errno (EEXIST when \p to is taken).
[[nodiscard]] int RenameNoReplace(const std::string &from, const std::string &to);
/// The system's words for \p error (an errno).
std::string SystemErrorText(int error);
/// Replaces \p path with \p bytes: a reader sees the old file or the new one,
/// never part of one; on failure the old file is untouched and nothing is
/// left beside it. A file that is there keeps its rights and owner, and a
/// symbolic link to it stays a link to the new file. A \p mode other than 0
/// gives the file exactly those rights, new or not (0600 for a private key),
/// from its first byte on. The new bytes are written to a temporary file
/// beside the target (its name and ".vekt.tmp"); a writer killed midway
/// leaves that file behind, and the next write of the same file removes it.
/// The temporary file never has more rights than the file it becomes. Writers
/// of one file take turns; one waits for another at most kWriterWaitMs of the
/// program's clock (clock.h).
/// \throws EFCreateError "Cannot create file \"%s\". %s" with
/// AtomicWriteErrorText.
void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode = 0);
/// How long a writer of a file waits for another (or for whoever else holds
/// the lock of its temporary file).
inline constexpr uint64_t kWriterWaitMs = 30000;
/// WriteFileAtomically for a kernel path (UTF-8, not text): 0, or the errno
/// of the step that failed, EWOULDBLOCK when another writer held the file
/// for kWriterWaitMs.
[[nodiscard]] int WriteKernelFileAtomically(const std::string &path, std::string_view bytes,
                                            unsigned mode = 0);
/// The reason for an error of WriteKernelFileAtomically, in words: the
/// system's message, or for EWOULDBLOCK "Another writer has kept it locked
/// for more than 30 seconds.".
std::string AtomicWriteErrorText(int error);
/// Removes \p path, a kernel path, with what a writer of it killed midway
/// left beside it (a private key's bytes, maybe), after any live writer of it
/// has ended or kWriterWaitMs passed (on a file system without locks, or
/// locked that long, such a file cannot be told from a live writer's, and
/// stays): 0, or the errno of removing \p path.
[[nodiscard]] int RemoveKernelFile(const std::string &path);
/// Adds \p bytes at the end of an existing file, in one write where the
/// kernel allows, so lines appended by several writers do not interleave.
/// \throws EFOpenError "Cannot open file \"%s\". %s" with the system's message.
void AppendFileBytes(const std::string &path, std::string_view bytes);
/// A file of its own for another program to read: \p prefix, six letters or
/// digits, then \p suffix, created in \p folder (text, ending in '/') where
/// nothing was (rights 0600), holding \p bytes, and locked (flock) on the
/// returned descriptor, which is close-on-exec. The lock marks the file in
/// use while any descriptor of that opening stays open, one a started program
/// inherited too: RemoveUnlockedFiles never removes it meanwhile. \p path
/// takes the file's name (text).
/// \throws EFCreateError "Cannot create file \"%s\". %s" with the name, or
/// the pattern when no file was made.
[[nodiscard]] int CreateLockedFile(const std::string &folder, const std::string &prefix,
                                   const std::string &suffix, std::string_view bytes,
                                   std::string &path);
/// Removes the files of \p folder (text) whose kernel names \p kind accepts
/// and that no descriptor holds locked, each locked while it is removed, so
/// that a file CreateLockedFile is making is never taken. What cannot be
/// opened or locked stays; nothing is reported.
void RemoveUnlockedFiles(const std::string &folder,
                         const std::function<bool(const std::string &name)> &kind);
/// True when \p path names something that is not a folder.
bool FileExists(const std::string &path);
bool DirectoryExists(const std::string &path);
/// Creates the folder and every missing folder above it; true when the folder
/// exists afterwards. False for an empty path.
bool ForceDirectories(const std::string &path);
/// True when the file was deleted.
bool DeleteFile(const std::string &path);
} // namespace vekt::runtime
