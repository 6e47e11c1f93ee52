#pragma once

#include "exit_code.h"
#include "request.h"

namespace dovadb {

// Each command returns the program's exit code; messages have gone to
// standard error, results to standard output.
ExitCode ListTriplets(const Request& request);
ExitCode ListLame(const Request& request);
ExitCode ShowStats(const Request& request);
ExitCode Explain(Request& request);
ExitCode Pass(Request& request);
ExitCode Delete(Request& request);

}  // namespace dovadb
