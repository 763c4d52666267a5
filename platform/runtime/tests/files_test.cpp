#include <gtest/gtest.h>

#include "platform/runtime/files.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vekt::runtime;
namespace fs = std::filesystem;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;

class FilesTest : public ::testing::Test {
protected:
  TempFolder temp_;
  const std::string dir_ = temp_.Path();
};

TEST_F(FilesTest, WriteReplacesTheWholeFileAndReadGivesItBack) {
  const std::string path = dir_ + "/nota.xml";
  const std::string bytes("<a>\0\xFF\r\n</a>", 11);
  WriteFileAtomically(path, bytes);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  const std::string big(200000, 'x'); // more than one read
  WriteFileAtomically(path, big);
  EXPECT_EQ(ReadFileBytes(path), big);
  WriteFileAtomically(path, "");
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(FilesTest, ReplacedFileKeepsItsRightsAndItsLinks) {
  // A private file stays private, whatever the umask gives new files.
  const std::string secret = dir_ + "/senha.txt";
  WriteFileAtomically(secret, "old");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  WriteFileAtomically(secret, "new");
  EXPECT_EQ(ReadFileBytes(secret), "new");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Written through a link, the file it leads to is replaced and the link stays.
  fs::create_directory(dir_ + "/real");
  const std::string target = dir_ + "/real/config.xml", link = dir_ + "/config.xml";
  WriteFileAtomically(target, "<old/>");
  fs::create_symlink(target, link);
  WriteFileAtomically(link, "<new/>");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(target), "<new/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/real"), {}), 1);
}

TEST_F(FilesTest, AGivenModeHoldsForNewAndReplacedFiles) {
  const auto privateRights = fs::perms::owner_read | fs::perms::owner_write;
  const std::string key = dir_ + "/chave.pfx";
  WriteFileAtomically(key, "new", 0600);
  EXPECT_EQ(fs::status(key).permissions(), privateRights);
  fs::permissions(key, fs::perms::all);
  WriteFileAtomically(key, "replaced", 0600);
  EXPECT_EQ(fs::status(key).permissions(), privateRights);
  EXPECT_EQ(ReadFileBytes(key), "replaced");
}

// The rights a file had when its rights were set, while the probe is on: a
// temporary file's as it was created. The writer calls the C library's
// fchmod; this one, in the test program, looks before it passes the call on.
static std::atomic<bool> rightsProbeOn{false};
static std::vector<unsigned> rightsBeforeChmod;

extern "C" int fchmod(int fd, mode_t mode) {
  static const auto next = reinterpret_cast<int (*)(int, mode_t)>(::dlsym(RTLD_NEXT, "fchmod"));
  struct stat info;
  if (rightsProbeOn && ::fstat(fd, &info) == 0)
    rightsBeforeChmod.push_back(info.st_mode & 07777);
  return next(fd, mode);
}

// A temporary file has at no moment more rights than the file it becomes
// (the umask's are wider than a private file's): another account that
// opened it in a wider moment could read through that opening what is
// written. Replaced for its owner (root here), a file keeps them given to
// the owner alone until it is the owner's.
TEST_F(FilesTest, TheTemporaryFileNeverHasMoreRightsThanTheFile) {
  const mode_t umaskBefore = ::umask(022);
  struct Case {
    const char *name;
    unsigned before; // the file's rights before, 0 for no file
    unsigned mode;   // given to the write
    unsigned after;
    bool otherOwner;
  };
  const Case cases[] = {
      {"a private file replaced", 0600, 0, 0600, false},
      {"a private file given its mode", 0644, 0600, 0600, false},
      {"a new private file", 0, 0600, 0600, false},
      {"a group's file replaced", 0640, 0, 0640, false},
      {"another owner's file replaced", 0640, 0, 0640, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && ::geteuid() != 0)
      continue; // only root keeps a file for another owner
    const std::string path = dir_ + "/" + c.name;
    if (c.before) {
      WriteFileAtomically(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      }
    }
    rightsBeforeChmod.clear();
    rightsProbeOn = true;
    WriteFileAtomically(path, "chave privada", c.mode);
    rightsProbeOn = false;
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after);
    ASSERT_FALSE(rightsBeforeChmod.empty());
    for (unsigned rights : rightsBeforeChmod)
      EXPECT_EQ(rights & ~c.after, 0u) << std::oct << rights;
    if (c.otherOwner) {
      EXPECT_EQ(rightsBeforeChmod.front(), c.after & 0700) << std::oct << rightsBeforeChmod.front();
    }
  }
  ::umask(umaskBefore);
}

// Anyone who can open a leftover temporary file can hold its lock: a writer
// waits for that holder kWriterWaitMs of the program's clock and no longer,
// then fails in words with the old file whole; a removal waits as long, then
// removes the file and leaves the leftover. Once the lock goes, the leftover
// is cleared by the next write.
TEST_F(FilesTest, AWriterWaitsForAHeldLockABoundedTime) {
  const std::string path = dir_ + "/nota.xml";
  WriteFileAtomically(path, "old");
  const int holder = ::open((path + ".vekt.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    FakeClock clock(SystemTimePoint{});
    ScopedClock use(clock);
    EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomically(path, "new"); }),
              "Cannot create file \"" + path +
                  "\". Another writer has kept it locked for more than 30 seconds.");
    EXPECT_GE(clock.Slept(), std::chrono::milliseconds(kWriterWaitMs));
    EXPECT_LT(clock.Slept(), std::chrono::milliseconds(kWriterWaitMs + 1000));
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(RemoveKernelFile(path), 0);
    EXPECT_GE(clock.Slept(), std::chrono::milliseconds(2 * kWriterWaitMs));
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(FileExists(path + ".vekt.tmp"));
  ::close(holder);
  WriteFileAtomically(path, "new");
  EXPECT_EQ(ReadFileBytes(path), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(FilesTest, FailedRenameLeavesNoTemporaryFile) {
  // A folder in the target's place makes rename() fail after the data was
  // written and synced: the latest moment a write can fail.
  const std::string target = dir_ + "/nota.xml";
  fs::create_directory(target);
  EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomically(target, "<NFe/>"); }),
            "Cannot create file \"" + target + "\". Is a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1); // nothing beside it
}

// Runs WriteFileAtomically(path, bytes) in a child process that is killed
// (SIGKILL) once its write has passed 4 KiB: the file-size limit stops the
// write there with a signal, and the signal kills the writer.
static void WriteKilledMidway(const std::string &path, const std::string &bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{4096, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    try {
      WriteFileAtomically(path, bytes);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

TEST_F(FilesTest, AKilledWriteLeavesNothingTheNextWriteKeeps) {
  const std::string path = dir_ + "/nota.xml";
  const std::string big(1 << 20, 'x');
  auto entries = [&] { return std::distance(fs::directory_iterator(dir_), {}); };
  // A new file: nothing under its name, only what the killed writer left.
  WriteKilledMidway(path, big);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entries(), 1);
  WriteFileAtomically(path, "<NFe/>");
  EXPECT_EQ(ReadFileBytes(path), "<NFe/>");
  EXPECT_EQ(entries(), 1);

  // A file replaced: it is whole after the kill, and after the next write
  // it stands alone again, with the rights that write gives it.
  WriteKilledMidway(path, big);
  WriteKilledMidway(path, big);
  EXPECT_EQ(ReadFileBytes(path), "<NFe/>");
  EXPECT_EQ(entries(), 2); // each writer cleared what the one before it left
  WriteFileAtomically(path, "<NFe versao=\"4.00\"/>", 0600);
  EXPECT_EQ(ReadFileBytes(path), "<NFe versao=\"4.00\"/>");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(), 1);
}

// Writers of one file take turns: none fails, none takes another's file for
// a leftover, and the file is always one whole write.
TEST_F(FilesTest, WritersOfOneFileTakeTurns) {
  const std::string path = dir_ + "/nota.xml";
  std::atomic<int> failures{0};
  auto writer = [&](char mark) {
    for (int i = 0; i < 100; ++i) {
      try {
        WriteFileAtomically(path, std::string(8192, mark));
      } catch (const Exception &) {
        ++failures;
      }
    }
  };
  std::thread first(writer, 'a'), second(writer, 'b');
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  const std::string bytes = ReadFileBytes(path);
  EXPECT_TRUE(bytes == std::string(8192, 'a') || bytes == std::string(8192, 'b'));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(FilesTest, ReadingAFolderIsAnOpenError) {
  EXPECT_EQ(MessageOf<EFOpenError>([&] { (void)ReadFileBytes(dir_); }),
            "Cannot open file \"" + dir_ + "\". Is a directory");
}

TEST_F(FilesTest, ExistenceCreationAndDeletion) {
  const std::string file = dir_ + "/f.txt";
  WriteFileAtomically(file, "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(dir_));
  EXPECT_TRUE(DirectoryExists(dir_));

  EXPECT_TRUE(ForceDirectories(dir_ + "/a/b//c/"));
  EXPECT_TRUE(DirectoryExists(dir_ + "/a/b/c"));
  EXPECT_TRUE(ForceDirectories(dir_ + "/a/b"));  // already there
  EXPECT_FALSE(ForceDirectories(file + "/sub")); // a file stands in the way
  EXPECT_FALSE(ForceDirectories(""));

  EXPECT_FALSE(DeleteFile(dir_ + "/a")); // folders are not files
  EXPECT_TRUE(DirectoryExists(dir_ + "/a"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
}

// Only a regular file itself, up to the limit, is read: nothing is
// followed, waited on or read past the limit.
TEST_F(FilesTest, ARegularFileAloneIsReadUpToItsLimit) {
  const std::string file = dir_ + "/a.ini";
  WriteFileAtomically(file, "0123456789");
  fs::create_symlink(file, dir_ + "/link.ini");
  fs::create_symlink(dir_ + "/gone", dir_ + "/dangling.ini");
  fs::create_directory(dir_ + "/folder.ini");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.ini").c_str(), 0600), 0);
  WriteFileAtomically(dir_ + "/big.ini", "");
  fs::resize_file(dir_ + "/big.ini", 56u << 20); // sparse: no disk taken
  WriteFileAtomically(dir_ + "/locked.ini", "x");
  fs::permissions(dir_ + "/locked.ini", fs::perms::none);
  // Whoever may read anything (root) reads it.
  const bool leitorDeTudo = ::access((dir_ + "/locked.ini").c_str(), R_OK) == 0;
  const struct {
    const char *name;
    std::size_t limit;
    RegularFileRead kind;
    std::string bytes;
    int error;
  } cases[] = {
      {"a.ini", 10, RegularFileRead::Read, "0123456789", 0},
      {"a.ini", 9, RegularFileRead::TooLarge, "", 0},
      {"missing.ini", 10, RegularFileRead::Missing, "", ENOENT},
      {"link.ini", 10, RegularFileRead::Link, "", 0},
      {"dangling.ini", 10, RegularFileRead::Link, "", 0},
      {"folder.ini", 10, RegularFileRead::Folder, "", 0},
      {"fifo.ini", 10, RegularFileRead::Special, "", 0},
      {"big.ini", 1u << 20, RegularFileRead::TooLarge, "", 0},
      {"locked.ini", 10, leitorDeTudo ? RegularFileRead::Read : RegularFileRead::Unreadable,
       leitorDeTudo ? "x" : "", leitorDeTudo ? 0 : EACCES},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "left";
    int error = -1;
    EXPECT_EQ(ReadRegularFile(dir_ + "/" + c.name, c.limit, bytes, error), c.kind);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
}

TEST_F(FilesTest, ARenameNeverReplacesWhatIsThere) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  WriteFileAtomically(a, "A");
  WriteFileAtomically(b, "B");
  EXPECT_EQ(RenameNoReplace(a, b), EEXIST);
  EXPECT_EQ(ReadFileBytes(a), "A");
  EXPECT_EQ(ReadFileBytes(b), "B");
  fs::create_directory(dir_ + "/aside");
  EXPECT_EQ(RenameNoReplace(a, dir_ + "/aside/a"), 0);
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(ReadFileBytes(dir_ + "/aside/a"), "A");
  EXPECT_EQ(RenameNoReplace(a, dir_ + "/c"), ENOENT);
}

TEST_F(FilesTest, AppendAddsAtTheEndOfAnExistingFileOnly) {
  const std::string path = dir_ + "/log.txt";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { AppendFileBytes(path, "x"); }),
            "Cannot open file \"" + path + "\". No such file or directory");
  EXPECT_FALSE(FileExists(path));
  WriteFileAtomically(path, "a\r\n");
  AppendFileBytes(path, "b\r\n");
  AppendFileBytes(path, "");
  EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\n");
}

// Each file is new, named after the pattern, and stays while any descriptor
// of its opening is open (a forked copy's too); closed, it goes, and files
// of other names stay. A missing folder is named in the error.
TEST_F(FilesTest, ALockedFileOfItsOwnStaysWhileItsOpeningLasts) {
  const std::string folder = dir_ + "/";
  std::string a, b;
  const int fdA = CreateLockedFile(folder, "13-", ".xml", "<a/>", a);
  const int fdB = CreateLockedFile(folder, "13-", ".xml", "<b/>", b);
  ASSERT_GE(fdA, 0);
  ASSERT_GE(fdB, 0);
  EXPECT_NE(a, b);
  for (const std::string &name : {a, b}) {
    EXPECT_TRUE(name.starts_with(folder + "13-") && name.ends_with(".xml")) << name;
    EXPECT_EQ(name.size(), folder.size() + 13);
    EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(ReadFileBytes(a), "<a/>");
  EXPECT_EQ(ReadFileBytes(b), "<b/>");
  WriteFileAtomically(folder + "13.xml", "");
  const auto ours = [](const std::string &name) { return name != "13.xml"; };

  // A copy of fdB lives on in a child after this process closes its own.
  int pronto[2], fim[2];
  ASSERT_EQ(::pipe(pronto), 0);
  ASSERT_EQ(::pipe(fim), 0);
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::close(fdA);
    char c = 'x';
    (void)!::write(pronto[1], &c, 1);
    (void)!::read(fim[0], &c, 1);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(pronto[0], &c, 1), 1);
  ::close(fdA);
  ::close(fdB);
  RemoveUnlockedFiles(folder, ours);
  EXPECT_FALSE(FileExists(a));
  EXPECT_TRUE(FileExists(b));
  EXPECT_TRUE(FileExists(folder + "13.xml"));
  ASSERT_EQ(::write(fim[1], "x", 1), 1);
  ASSERT_EQ(::waitpid(filho, nullptr, 0), filho);
  for (int fd : {pronto[0], pronto[1], fim[0], fim[1]})
    ::close(fd);
  RemoveUnlockedFiles(folder, ours);
  EXPECT_FALSE(FileExists(b));
  EXPECT_TRUE(FileExists(folder + "13.xml"));

  std::string nenhum;
  EXPECT_EQ(MessageOf<EFCreateError>(
                [&] { (void)CreateLockedFile(dir_ + "/falta/", "13-", ".xml", "", nenhum); }),
            "Cannot create file \"" + dir_ + "/falta/13-XXXXXX.xml\". No such file or directory");
  EXPECT_EQ(nenhum, "");
}

// Paths are UTF-8 bytes, text is Windows-1252: each way of the edge, and bytes
// that are not UTF-8 shown as they are.
TEST(PathEdge, PathsBecomeTextAndTextBecomesPaths) {
  struct Case {
    const char *name;
    std::string path, text;
  };
  const Case cases[] = {
      {"plain", "/tmp/Logs/nfe.xml", "/tmp/Logs/nfe.xml"},
      {"accented folder", "/home/jo\xC3\xA3o/Schemas", "/home/jo\xE3o/Schemas"},
      {"cedilla and tilde", "/tmp/A\xC3\xA7\xC3\xA3o", "/tmp/A\xE7\xE3o"},
      {"euro sign", "/tmp/\xE2\x82\xAC", "/tmp/\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextOfPath(c.path), c.text);
    EXPECT_EQ(PathOfText(c.text), c.path);
  }
  // A path whose bytes are not UTF-8 (a Latin-1 name) is shown as it is.
  EXPECT_EQ(TextOfPath("/tmp/jo\xE3o"), "/tmp/jo\xE3o");
}

// The program names files in Windows-1252 text; the kernel sees UTF-8, and
// messages show the name as the program wrote it.
TEST_F(FilesTest, TextNamesReachTheKernelAsUtf8) {
  const std::string folder = dir_ + "/Jo\xE3o/Notas de Servi\xE7o"; // text
  const std::string onDisk = dir_ + "/Jo\xC3\xA3o/Notas de Servi\xC3\xA7o";
  ASSERT_TRUE(ForceDirectories(folder));
  EXPECT_TRUE(fs::is_directory(onDisk));
  EXPECT_TRUE(DirectoryExists(folder));

  const std::string file = folder + "/A\xE7\xE3o.xml";
  WriteFileAtomically(file, "<a/>");
  AppendFileBytes(file, "\r\n");
  EXPECT_EQ(vekt::testing::ReadBytes(onDisk + "/A\xC3\xA7\xC3\xA3o.xml"), "<a/>\r\n");
  EXPECT_EQ(ReadFileBytes(file), "<a/>\r\n");
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(onDisk), {}), 1);

  const std::string missing = folder + "/N\xE3o.xml";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadFileBytes(missing); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomically(missing + "/x", ""); }),
            "Cannot create file \"" + missing + "/x\". No such file or directory");

  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(fs::exists(onDisk + "/A\xC3\xA7\xC3\xA3o.xml"));
}

TEST(PathEdge, TheEnvironmentComesInAsText) {
  ASSERT_EQ(::setenv("VEKT_PASTA_TESTE", "/home/jo\xC3\xA3o", 1), 0);
  EXPECT_EQ(EnvironmentText("VEKT_PASTA_TESTE"), "/home/jo\xE3o");
  ::unsetenv("VEKT_PASTA_TESTE");
  EXPECT_EQ(EnvironmentText("VEKT_PASTA_TESTE"), "");
}
