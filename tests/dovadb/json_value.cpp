/*
 * Turns JSON text into a JsonValue by recursive descent over one string and one shared position.
 * Value looks at the next character and hands over to the method for that kind; arrays and objects
 * call Value again for what they hold. A method that succeeds leaves the position just past what
 * it read, and an empty optional carries a failure straight up to ParseJson. The position is not
 * put back after a failure, so a Reader is good for one Document call.
 */
#include "json_value.h"

namespace dovadb_test {
namespace {

// Keeps a reference to the text, not a copy, so the string must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value();
    SkipBlanks();
    // Anything but blanks after the value is a failure: "1 2" stops at the 2 and gives nothing.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool TakeWord(const std::string& word) {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    SkipBlanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return ObjectValue();
    if (c == '[') return ArrayValue();
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return JsonValue{*s};
    }
    if (TakeWord("null")) return JsonValue{nullptr};
    if (TakeWord("true")) return JsonValue{true};
    if (TakeWord("false")) return JsonValue{false};
    return NumberValue();
  }

  std::optional<JsonValue> NumberValue() {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    // A lone "-" has no digits and must not reach std::stoll, which would throw on it.
    if (at_ == start || text_[at_ - 1] == '-') return std::nullopt;
    return JsonValue{std::int64_t{std::stoll(text_.substr(start, at_ - start))}};
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
      // and be refused as a control character.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c == '\\') {
        if (at_ >= text_.size()) return std::nullopt;
        c = text_[at_++];
        if (c == 'n') c = '\n';
        else if (c == 't') c = '\t';
        else if (c != '"' && c != '\\' && c != '/') return std::nullopt;
      }
      out += c;
    }
    if (!Take('"')) return std::nullopt;
    return out;
  }

  std::optional<JsonValue> ArrayValue() {
    Take('[');
    auto items = std::make_shared<JsonValue::Array>();
    if (Take(']')) return JsonValue{items};
    // A comma must be followed by another value, so "[1,]" fails in Value.
    do {
      auto item = Value();
      if (!item) return std::nullopt;
      items->push_back(*item);
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return JsonValue{items};
  }

  std::optional<JsonValue> ObjectValue() {
    Take('{');
    auto members = std::make_shared<JsonValue::Object>();
    if (Take('}')) return JsonValue{members};
    do {
      SkipBlanks();
      auto name = String();
      if (!name || !Take(':')) return std::nullopt;
      auto member = Value();
      if (!member) return std::nullopt;
      (*members)[*name] = *member;
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return JsonValue{members};
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<JsonValue> ParseJson(const std::string& text) { return Reader(text).Document(); }

}  // namespace dovadb_test
