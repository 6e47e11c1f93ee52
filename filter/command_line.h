#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "envelope.h"
#include "settings.h"

namespace dova {

// Everything a run takes from its command line besides the settings.
struct RunOptions {
  bool cleanup = false;
  std::optional<std::string> message_file;    // --mfile
  std::optional<std::string> rejection_file;  // --rejfile
};

enum class CommandLineResult {
  kOk,
  kUsageError,     // the usage text has been written
  kSettingsFailed  // a --cfg file could not be read; its line has been written
};

// Takes the arguments left to right into the settings, the envelope and
// the run options.
CommandLineResult ParseCommandLine(int argc, char** argv, Settings& settings, Envelope& envelope,
                                   RunOptions& options);

// Whether `name` is one of the options that take a value.
bool IsValueOption(std::string_view name);

// Applies the value option `name` as the command line would; false when
// it ends the run (a --cfg file could not be read; its line has been
// written). `name` must be a value option.
bool ApplyValueOption(std::string_view name, const char* value, Settings& settings,
                      Envelope& envelope, RunOptions& options);

// Writes the usage text for the program started as `program` to standard
// error.
void WriteUsage(const char* program);

}  // namespace dova
