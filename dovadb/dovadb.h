#pragma once

namespace dovadb {

// One start of dovadb with its own command line; returns the exit code.
int Main(int argc, char** argv);

}  // namespace dovadb
