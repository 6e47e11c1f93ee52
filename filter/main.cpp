#include "run.h"
#include "run_memory.h"

int main(int argc, char** argv) {
  dova::PrepareRunMemory();
  return dova::Run(argc, argv);
}
