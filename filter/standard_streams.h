#pragma once

namespace dova {

// Gives each of standard input, output and error that the starting program
// left closed (or, on Windows, without a valid handle) the null device.
// Otherwise the next file the run opens would take the stream's place,
// and a diagnostic meant for standard error would be written into a
// database. Called before anything else opens a file; false when the null
// device cannot be opened, and the run must not go on.
bool OpenMissingStandardStreams();

}  // namespace dova
