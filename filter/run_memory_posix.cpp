#include <link.h>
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
constexpr std::size_t kRunHeap = 24 * 1024;

#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;  // Linux 5.14; older kernels refuse it harmlessly
#endif
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

std::uintptr_t PageSize() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Maps the program's read-only segments (code and constants) of the
// program itself, the first object dl_iterate_phdr reports.
int MapProgramCode(dl_phdr_info* info, size_t, void*) {
  const std::uintptr_t page = PageSize();
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t last = (start + segment.p_memsz + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
  }
  return 1;
}

}  // namespace

// Each page a process touches first costs a page fault, 8 to 12
// microseconds on a virtual machine, and a check run would take most of
// them under the database lock, reading gdbm's directory into fresh heap.
// Asking the kernel for those pages in one call costs less and happens
// before the lock. The same holds for the program's code: a run reaches
// into some ten separate stretches of it, each a fault of its own. Freed
// memory then stays in the process: trimming the heap when the database
// closes would hand back pages the process is about to drop anyway.
void PrepareRunMemory() {
  dl_iterate_phdr(MapProgramCode, nullptr);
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
