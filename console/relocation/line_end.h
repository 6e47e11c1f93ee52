#pragma once

// The line end of the platform's text files, which the relocation writes
// into every line it rewrites and after the recorded root.
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif
