#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "netlist.h"
#include "path_separator.h"

namespace dova {

// What a check run does when the shared store cannot be reached
// ("storefail = error" or "pass").
enum class StoreFail { kError, kPass };

// One run's settings: defaults, then "dova.conf", then the command line.
struct Settings {
  std::int32_t generr = 1;  // exit code of a run that fails
  std::int32_t rejerr = 2;  // exit code of a check run that rejects the message
  // Seconds since a triplet was first seen after which it passes.
  std::int32_t timeo = 1200;
  // Seconds a greylist record may stay idle before cleanup removes it.
  std::int32_t exptimeo = 3110400;
  // Seconds after which a record that never passed counts as lame.
  std::int32_t lametimeo = 28800;
  // Folder of the database files and of the default "dova.conf".
  std::string root = ".";
  std::string rejmsg = "451 4.7.1 Please try again later";  // written on rejection
  ExemptNets xnet;    // networks never greylisted, most recent first
  GroupingNets mnet;  // networks whose clients share a key address, most recent first
  // A shared greylist store ("redis://HOST:PORT/DB") instead of the files
  // in the data root; empty: the files.
  std::string store;
  // The shared store's password; never written anywhere.
  std::string storepass;
  // What a check run does when the shared store cannot be reached: fail
  // with generr, or let the message through without greylisting it.
  StoreFail storefail = StoreFail::kError;
};

// Path of `name` inside the data root, formed in full (never cut).
inline std::string DataPath(const Settings& settings, std::string_view name) {
  std::string path = settings.root;
  path += kPathSeparator;
  path += name;
  return path;
}

// The folder of the program started as `program_path`: everything before
// its last separator, or "." when there is none or the folder is too long.
std::string ProgramFolder(std::string_view program_path);

// The built-in defaults, with the program's folder as data root.
Settings DefaultSettings(std::string_view program_path);

// "network,mask[,...]": adds an exempt network; false (nothing added) if
// the entry does not parse.
bool AddExemptNet(Settings& settings, std::string_view entry);

// "network,mask,keymask[,...]": adds a grouping network; false (nothing
// added) if the entry does not parse.
bool AddGroupingNet(Settings& settings, std::string_view entry);

// "error" or "pass" sets storefail; false (nothing changed) for any
// other text, as a network entry that does not parse adds nothing.
bool SetStoreFail(Settings& settings, std::string_view value);

// Applies one settings line ("key = value"); false when the line is
// malformed or its key unknown, which leaves the settings unchanged.
// A network entry that does not parse still counts as a well-formed line.
bool ApplySettingsLine(Settings& settings, std::string_view line);

// Applies every line of an open settings stream; false on a read error.
bool ReadSettingsStream(Settings& settings, ByteSource& file);

// Reads "dova.conf" in the data root in force; false, silently, when it
// cannot be opened or read.
bool ReadDefaultSettingsFile(Settings& settings);

// Reads the settings file `path`; false with the open-failure line on
// standard error when it cannot be opened or read.
bool ReadSettingsFile(Settings& settings, const std::string& path);

}  // namespace dova
