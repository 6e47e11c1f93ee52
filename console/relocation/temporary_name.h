#pragma once

#include <string>
#include <string_view>

// Names of the temporary files the rewriting writes beside the files it
// replaces. A name carries a check value computed from its random part,
// so that one left behind by a killed run is told from every other file
// by its name alone, and no file of anyone else's is ever taken for one.
// The leading dot keeps it out of listings on Linux; on Windows the file
// is created hidden as well.

// A new name, different at each call.
std::string MakeTemporaryName();
// Whether strName is one that MakeTemporaryName gives.
bool IsTemporaryName(std::string_view strName);
