#pragma once

#include "command_line.h"
#include "envelope.h"
#include "netlist.h"

namespace dova {

// One run of the filter with the program's own command line; returns the
// process exit code.
int Run(int argc, char** argv);

// Reads the envelope from the message file, or from standard input when
// there is none, keying its remote address through the grouping networks
// `mnet`; false when the file cannot be opened or read (a file's failure
// has been reported).
bool ReadEnvelope(const RunOptions& options, const GroupingNets& mnet, Envelope& envelope);

}  // namespace dova
