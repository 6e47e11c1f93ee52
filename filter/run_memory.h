#pragma once

namespace dova {

// Readies the heap a run works in before the run starts. Called once, as
// the program starts; the process is short-lived, so what it sets up is
// never given back before the process ends.
void PrepareRunMemory();

}  // namespace dova
