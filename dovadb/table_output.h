#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovadb {

enum class Format { kText, kCsv, kJson };

// One value of a row.
struct Cell {
  enum class Kind {
    kNull,   // no value: "-" in text, empty in CSV, null in JSON
    kBytes,  // stored bytes, printed escaped
    kPlain,  // a text of our own (times, state names), printed as it is
    kNumber,
  };
  Kind kind = Kind::kNull;
  std::string_view text;
  std::int64_t number = 0;

  static Cell Bytes(std::string_view bytes) { return {Kind::kBytes, bytes, 0}; }
  static Cell Plain(std::string_view text) { return {Kind::kPlain, text, 0}; }
  static Cell Number(std::int64_t value) { return {Kind::kNumber, {}, value}; }
  static Cell Null() { return {}; }
};

// One column: its name, and in which formats it appears. Aligned text is
// for people and shows local times; CSV and JSON are for scripts and carry
// the raw seconds as well.
struct Column {
  std::string_view name;
  bool numeric = false;  // right-aligned in text
  bool in_text = true;
  bool in_data = true;  // CSV and JSON
};

// Writes a listing's rows in one format to standard output. Aligned text
// needs every row measured before the first is written; CSV and JSON are
// written as they come, so a listing of any size starts at once.
class TableOutput {
 public:
  TableOutput(Format format, std::span<const Column> columns);
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  bool NeedsMeasuring() const { return format_ == Format::kText; }
  void Measure(std::span<const Cell> cells);
  void Write(std::span<const Cell> cells);
  // Ends the listing (an empty text listing prints nothing at all); false
  // when standard output could not be written.
  bool Finish();

 private:
  // Calls `append` with the index of each column this format shows,
  // after the separator that goes before it.
  template <typename Append>
  void EachColumn(const Append& append);
  void Begin();
  void AppendCell(const Column& column, const Cell& cell, size_t index);
  void AppendText(const Column& column, const Cell& cell, size_t width);
  void AppendCsv(const Cell& cell);
  void AppendJson(const Column& column, const Cell& cell);
  void Emit();

  Format format_;
  std::span<const Column> columns_;
  std::vector<size_t> widths_;
  bool begun_ = false;
  bool first_row_ = true;
  std::string line_;
  std::string scratch_;
};

}  // namespace dovadb
