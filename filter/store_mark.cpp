#include "store_mark.h"

#include <cinttypes>
#include <cstdio>

namespace dova {
namespace {

constexpr std::string_view kTag = "dova-store ";

}  // namespace

std::string FormatStoreMark(const StoreMark& mark) {
  char line[kStoreMarkSize + 1];
  std::snprintf(line, sizeof line, "%s%-8s boot=%" PRId64 " id=%.40s", kTag.data(),
                mark.changing ? "changing" : "whole", mark.boot_started, mark.boot_id.c_str());
  std::string text(line);
  text.resize(kStoreMarkSize - 1, ' ');
  return text + '\n';
}

std::optional<StoreMark> ParseStoreMark(std::string_view text) {
  if (text.substr(0, kTag.size()) != kTag) return std::nullopt;
  const std::string line(text.substr(kTag.size(), kStoreMarkSize));
  char state[16] = {};
  std::int64_t started = 0;
  char id[48] = {};
  const int fields =
      std::sscanf(line.c_str(), "%15s boot=%" SCNd64 " id=%47s", state, &started, id);
  if (fields < 2) return std::nullopt;
  const std::string_view word(state);
  if (word != "changing" && word != "whole") return std::nullopt;
  return StoreMark{word == "changing", started, fields == 3 ? id : ""};
}

}  // namespace dova
