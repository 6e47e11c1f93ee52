// Reads back the JSON that dovadb writes: objects, arrays, strings,
// integers, null and the two truth values; enough to check every field.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dovadb_test {

struct JsonValue {
  using Object = std::map<std::string, JsonValue>;
  using Array = std::vector<JsonValue>;
  std::variant<std::nullptr_t, bool, std::int64_t, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      value;

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
  std::int64_t Number() const { return std::get<std::int64_t>(value); }
  const std::string& Text() const { return std::get<std::string>(value); }
  const Array& Items() const { return *std::get<std::shared_ptr<Array>>(value); }
  const JsonValue& operator[](const std::string& name) const {
    return std::get<std::shared_ptr<Object>>(value)->at(name);
  }
  bool Has(const std::string& name) const {
    return std::get<std::shared_ptr<Object>>(value)->count(name) > 0;
  }
};

// The whole text as one value; nothing if it is not well-formed JSON.
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace dovadb_test
