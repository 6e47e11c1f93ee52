#pragma once

#include <cstdio>

#include "request.h"

namespace dovadb {

enum class ParseOutcome {
  kRun,
  kHelp,      // the usage text was asked for
  kVersion,   // the version was asked for
  kBadUsage,  // the reason and the usage text have been written
};

// Takes the command word and the options into `request`, whose settings
// already hold the defaults and the program folder's dova.conf.
ParseOutcome ParseRequest(int argc, char** argv, Request& request);

void WriteUsage(std::FILE* out, const char* program);

}  // namespace dovadb
