/* Preloaded into the compilers of a build (scripts/lib/huge-pages.sh): their
   large anonymous mappings, where GCC keeps its trees, are marked for
   transparent huge pages. A kernel that gives huge pages only on request
   ("madvise") otherwise backs them 4 KiB at a time, and in a virtual machine
   each of those page faults is dear: a fifth of a build's processor time,
   measured. Where a mapping is made changes nothing in what is compiled. */
#define _GNU_SOURCE
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20 };

/* The system call directly: looking up the C library's mmap could allocate,
   and so call this before it is ready. syscall() reads each argument as a
   long. */
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void *p = (void *)syscall(SYS_mmap, addr, length, (long)prot, (long)flags, (long)fd, offset);
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && !(flags & (MAP_STACK | MAP_NORESERVE)) &&
      length >= kHugePage)
    madvise(p, length, MADV_HUGEPAGE);
  return p;
}
