/* Loaded into the compiler (LD_PRELOAD, set by QuickBuild.cmake): asks the
 * kernel for transparent huge pages on every large private anonymous mapping,
 * where the kernel gives them only on request ("madvise"). The compiler's
 * collector maps its memory a megabyte at a time and touches all of it; in 4 KiB
 * pages the faults cost a sixth of a compile on a virtual machine. The call goes
 * straight to the kernel, so that nothing here allocates. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  long got = syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
  if (got == -1) return MAP_FAILED;
  void* mapped = (void*)got;
  if ((flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) && !(flags & MAP_STACK) && length >= (1u << 20)) {
    int saved = errno;
    madvise(mapped, length, MADV_HUGEPAGE);
    errno = saved;
  }
  return mapped;
}
