#include "run.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a file; without the null device nothing is safe
  // to write.
  if (!dova::OpenMissingStandardStreams()) return 1;
  return dova::Run(argc, argv);
}
