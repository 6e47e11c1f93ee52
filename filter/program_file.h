#pragma once

#include <string>
#include <string_view>

namespace dova {

// The full path of the running program's own file, as the system knows it,
// whatever path or search started it; empty when the system cannot tell.
std::string OwnProgramFile();

// The folder that holds the running program's own file. The tools beside
// dova find its dova.conf there whether they were started by full path,
// through PATH from another folder or through a link. When the system
// cannot tell, dova's rule serves: the folder of `started_as`, the path
// the program was started with.
std::string OwnProgramFolder(std::string_view started_as);

}  // namespace dova
