#pragma once

namespace dova {

// One run of the filter with the program's own command line; returns the
// process exit code.
int Run(int argc, char** argv);

}  // namespace dova
