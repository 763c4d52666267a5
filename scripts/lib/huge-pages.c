/* Preloaded into the compilers of a build (scripts/lib/huge-pages.sh): their
   large anonymous mappings, where GCC keeps its trees, are marked for
   transparent huge pages. A kernel that gives huge pages only on request
   ("madvise") otherwise backs them 4 KiB at a time, and in a virtual machine
   each of those page faults is dear: a fifth of a build's processor time,
   measured. The same goes for a precompiled header (below). Where a mapping is
   made, or whether it is a copy, changes nothing in what is compiled. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20 };

/* The system call directly: looking up the C library's mmap could allocate,
   and so call this before it is ready. syscall() reads each argument as a
   long. */
static void *map(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return (void *)syscall(SYS_mmap, addr, length, (long)prot, (long)flags, (long)fd, offset);
}

static int is_precompiled_header(int fd) {
  char magic[4];
  return pread(fd, magic, sizeof magic, 0) == (ssize_t)sizeof magic &&
         memcmp(magic, "gpch", sizeof magic) == 0;
}

/* GCC maps a precompiled header's body privately, then writes over about two
   fifths of it: each page written is a copy-on-write fault, and compilers
   reading one header side by side contend for the same pages of it. Test
   sources compiled one by one took a fifth more time so on two cores, twice
   as much on eight. A private copy in huge pages holds the same bytes.
   Answers MAP_FAILED where the copy cannot be made. */
static void *private_copy(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void *p = map(addr, length, prot, flags | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return p;
  madvise(p, length, MADV_HUGEPAGE);
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, (char *)p + done, length - done, offset + (off_t)done);
    if (n == 0)
      break; // past the end of the file the mapping reads zeros
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      munmap(p, length);
      return MAP_FAILED;
    }
    done += (size_t)n;
  }
  return p;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (!(flags & MAP_ANONYMOUS) && (flags & MAP_TYPE) == MAP_PRIVATE && (prot & PROT_WRITE) &&
      length >= kHugePage && is_precompiled_header(fd)) {
    void *p = private_copy(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED)
      return p;
  }
  void *p = map(addr, length, prot, flags, fd, offset);
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && !(flags & (MAP_STACK | MAP_NORESERVE)) &&
      length >= kHugePage)
    madvise(p, length, MADV_HUGEPAGE);
  return p;
}
