#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "run_memory.h"

namespace dova {
namespace {

// Heap a check run fills: a bucket block and the free-space table of the
// database (see record_in_place.h), the records and the run's texts.
constexpr std::size_t kRunHeap = 24 * 1024;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif

std::uintptr_t PageSize() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Each page a process touches first costs a page fault, 8 to 12
// microseconds on a virtual machine, and a check run would take most of
// its heap's under the database lock. Asking the kernel for those pages in
// one call costs less and happens before the lock. (The program's code is
// not asked for: the code a run executes lies together at the front of
// the program, see run_path.ld, and the kernel maps its neighbours with
// each fault.) Freed memory then stays in the process: trimming the heap
// when the database closes would hand back pages the process is about to
// drop anyway.
void PrepareRunMemory() {
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  void* block = std::malloc(kRunHeap);
  if (block == nullptr) return;
  const std::uintptr_t page = PageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + kRunHeap) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  std::free(block);
}

}  // namespace dova
