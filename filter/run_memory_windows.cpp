#include "run_memory.h"

namespace dova {

// The Windows heap needs nothing readied.
void PrepareRunMemory() {}

}  // namespace dova
