/*
 * Picks addresses and resolver settings out of the text of a hosts file and of resolv.conf. Both
 * readers hand a lambda to ForEachLine, which drops comments, splits each line at blanks and skips
 * lines without words. The words are views into the caller's text, so results are copied into
 * strings.
 */
#include "host_files.h"

#include <cstddef>

namespace dova {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Calls `visit` with the words of each line, a '#' ending the line.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: npos + 1 would wrap to 0 and the loop would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> words;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      const size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (!words.empty()) visit(words);
  }
}

}  // namespace

std::vector<std::string> AddressesInHosts(std::string_view hosts, std::string_view name) {
  std::vector<std::string> addresses;
  ForEachLine(hosts, [&](const std::vector<std::string_view>& words) {
    // Word 0 is the address, so names start at 1. Returning at the first match adds a line's
    // address once even if the line repeats the name.
    for (size_t i = 1; i < words.size(); ++i)
      if (SameName(words[i], name)) {
        addresses.emplace_back(words[0]);
        return;
      }
  });
  return addresses;
}

ResolverConf ReadResolverConf(std::string_view text) {
  constexpr size_t kMaxServers = 3;
  ResolverConf conf;
  ForEachLine(text, [&](const std::vector<std::string_view>& words) {
    if (words[0] == "nameserver" && words.size() > 1 && conf.nameservers.size() < kMaxServers)
      conf.nameservers.emplace_back(words[1]);
    // The last "search" or "domain" line wins, as in the C library.
    if ((words[0] == "search" || words[0] == "domain") && words.size() > 1)
      conf.search.assign(words.begin() + 1, words.end());
  });
  return conf;
}

}  // namespace dova
