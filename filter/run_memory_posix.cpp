#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "run_memory.h"

namespace dova {
namespace {

// Heap a check run fills: gdbm's header block, hash directory and a
// bucket block (see db_file.h), the records and the run's texts.
constexpr std::size_t kRunHeap = 96 * 1024;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif

}  // namespace

// Each page a process touches first costs a page fault, several
// microseconds on a virtual machine, and a check run would take most of
// them under the database lock, reading gdbm's directory into fresh heap.
// Asking the kernel for those pages in one call costs less and happens
// before the lock. Freed memory then stays in the process: trimming the
// heap when the database closes would hand back pages the process is
// about to drop anyway.
void PrepareRunMemory() {
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  void* block = std::malloc(kRunHeap);
  if (block == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + kRunHeap) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  std::free(block);
}

}  // namespace dova
