/*
 * Fills a Settings object from "key = value" text. A stream is cut into pieces, each piece is
 * split into key and value, and the value goes to the field its key names; a piece that does not
 * parse is skipped and reading goes on. A later value replaces an earlier one, except for
 * networks, which accumulate. The two file readers share one path and differ in whether a failure
 * is reported.
 */
#include "settings.h"

#include <cerrno>

#include "decimal.h"
#include "diagnostics.h"
#include "line_reader.h"
#include "plain_file.h"

namespace dova {
namespace {

// A program folder this long or longer is not used; the current folder
// serves instead.
constexpr size_t kMaxProgramFolder = 511;
// Settings lines are read in pieces of this many characters; the rest of a
// longer line counts as a line of its own.
constexpr size_t kLinePiece = 510;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// Drops the carriage return and line feed along with blanks, so "600 \r\n" becomes "600". Blanks
// inside the value stay.
std::string_view TrimTrailing(std::string_view value) {
  while (!value.empty() && (IsBlank(value.back()) || value.back() == '\r' || value.back() == '\n'))
    value.remove_suffix(1);
  return value;
}

// Keys match exactly, case included. The result tells only whether the key is known: what the
// network and storefail setters return is dropped, so a refused value still gives true.
bool ApplyValue(Settings& settings, std::string_view key, std::string_view value) {
  if (key == "root") settings.root = value;
  else if (key == "rejmsg") settings.rejmsg = value;
  else if (key == "generr") settings.generr = ParseDecimal(value);
  else if (key == "rejerr") settings.rejerr = ParseDecimal(value);
  else if (key == "timeo") settings.timeo = ParseDecimal(value);
  else if (key == "exptimeo") settings.exptimeo = ParseDecimal(value);
  else if (key == "lametimeo") settings.lametimeo = ParseDecimal(value);
  else if (key == "xnet") AddExemptNet(settings, value);
  else if (key == "mnet") AddGroupingNet(settings, value);
  else if (key == "store") settings.store = value;
  else if (key == "storepass") settings.storepass = value;
  else if (key == "storefail") SetStoreFail(settings, value);
  else return false;
  return true;
}

}  // namespace

std::string ProgramFolder(std::string_view program_path) {
  const size_t last = program_path.rfind(kPathSeparator);
  // The separator's index is also the folder's length: 510 characters are used, 511 give ".". A
  // separator at index 0 gives an empty folder, to which DataPath adds the separator again.
  if (last == std::string_view::npos || last >= kMaxProgramFolder) return ".";
  return std::string(program_path.substr(0, last));
}

Settings DefaultSettings(std::string_view program_path) {
  Settings settings;
  settings.root = ProgramFolder(program_path);
  return settings;
}

bool AddExemptNet(Settings& settings, std::string_view entry) {
  const std::optional<ExemptNet> net = ParseExemptNet(entry);
  if (net) settings.xnet.push_front(*net);
  return net.has_value();
}

bool AddGroupingNet(Settings& settings, std::string_view entry) {
  const std::optional<GroupingNet> net = ParseGroupingNet(entry);
  if (net) settings.mnet.push_front(*net);
  return net.has_value();
}

bool SetStoreFail(Settings& settings, std::string_view value) {
  if (value == "error") settings.storefail = StoreFail::kError;
  else if (value == "pass") settings.storefail = StoreFail::kPass;
  else return false;
  return true;
}

// In "  timeo = 600 " the key spans indexes 2 to 6, the equals sign is at 8 and the value starts
// at 10, giving "timeo" and "600".
bool ApplySettingsLine(Settings& settings, std::string_view line) {
  size_t i = SkipBlanks(line, 0);
  const size_t key_start = i;
  while (i < line.size() && IsKeyCharacter(line[i])) ++i;
  // A line starting with "#" has no key character at its start and is refused here, as are empty
  // lines and a bare key.
  if (i == key_start || i == line.size()) return false;
  if (!IsBlank(line[i]) && line[i] != '=') return false;
  const std::string_view key = line.substr(key_start, i - key_start);
  i = SkipBlanks(line, i);
  if (i == line.size() || line[i] != '=') return false;
  i = SkipBlanks(line, i + 1);
  // When nothing follows the equals sign, the value is empty and is still applied, so "rejmsg ="
  // clears the text.
  return ApplyValue(settings, key, TrimTrailing(line.substr(i)));
}

bool ReadSettingsStream(Settings& settings, ByteSource& file) {
  LineReader lines(file, kLinePiece);
  std::string piece;
  while (lines.Next(piece)) ApplySettingsLine(settings, piece);
  // The loop ends alike at the end of input and on a read error; only the source can tell them
  // apart. Lines applied before an error stay applied.
  return !file.Failed();
}

namespace {

// False, with errno set, when `path` cannot be opened or read.
bool ReadSettingsPath(Settings& settings, const std::string& path) {
  const PlainFile file = PlainFile::OpenForReading(path);
  if (!file) return false;
  ReadBuffer buffer;
  DescriptorSource source(file.fd(), buffer, sizeof buffer);
  return ReadSettingsStream(settings, source);
}

}  // namespace

bool ReadDefaultSettingsFile(Settings& settings) {
  return ReadSettingsPath(settings, DataPath(settings, "dova.conf"));
}

bool ReadSettingsFile(Settings& settings, const std::string& path) {
  // A folder opens on some systems and then fails on the first read.
  if (!ReadSettingsPath(settings, path)) {
    ReportOpenFailure(path, errno);
    return false;
  }
  return true;
}

}  // namespace dova
