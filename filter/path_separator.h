#pragma once

namespace dova {

// The separator between a folder and a name in it, on the platform the
// filter runs on.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace dova
