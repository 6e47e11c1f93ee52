/*
 * Builds a table in line_ and writes it row by row to standard output as aligned text, CSV or
 * JSON. Callers pass one cell per column, in column order, first to Measure and then to Write. For
 * aligned text all rows should be measured before the first Write, which fixes the header with the
 * widths known by then. Finish must come last, also without rows: JSON then gives an empty array,
 * CSV its header alone and text nothing.
 */
#include "table_output.h"

#include <charconv>

#include "escape.h"

namespace dovadb {
namespace {

// The longest value, -9223372036854775808, takes 20 characters, so the buffer is always large
// enough. The view points into it and holds until its next use.
std::string_view Digits(std::int64_t value, char (&buffer)[24]) {
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

// The characters of `cell` as a person or a CSV reader sees them.
std::string_view Shown(const Cell& cell, std::string& scratch, char (&digits)[24]) {
  // The result may point into the cell, digits or scratch, so it must be used before the next call
  // with the same buffers.
  switch (cell.kind) {
    case Cell::Kind::kNull: return "-";
    case Cell::Kind::kPlain: return cell.text;
    case Cell::Kind::kNumber: return Digits(cell.number, digits);
    case Cell::Kind::kBytes: break;
  }
  scratch.clear();
  AppendEscaped(scratch, cell.text);
  return scratch;
}

void AppendUpper(std::string& out, std::string_view name) {
  // Changes ASCII letters only, whatever the locale, and keeps the length, so padding worked out
  // from the original name still fits.
  for (char c : name) out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void TrimBlanks(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

TableOutput::TableOutput(Format format, std::span<const Column> columns)
    : format_(format), columns_(columns), widths_(columns.size()) {
  // Starting from the names keeps each width at least as large as its header, so the subtraction
  // for the padding in Begin cannot wrap.
  for (size_t i = 0; i < columns_.size(); ++i) widths_[i] = columns_[i].name.size();
}

void TableOutput::Measure(std::span<const Cell> cells) {
  char digits[24];
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (!columns_[i].in_text) continue;
    const size_t width = Shown(cells[i], scratch_, digits).size();
    if (width > widths_[i]) widths_[i] = width;
  }
}

template <typename Append>
void TableOutput::EachColumn(const Append& append) {
  // Tracks the first column shown, not index 0, which may be hidden in this format and would leave
  // a leading separator.
  bool first = true;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (format_ == Format::kText ? !columns_[i].in_text : !columns_[i].in_data) continue;
    if (!first) line_ += format_ == Format::kText ? "  " : ",";
    first = false;
    append(i);
  }
}

void TableOutput::Begin() {
  // Begin writes nothing out itself: its text waits in line_ and leaves with the first row or in
  // Finish.
  begun_ = true;
  if (format_ == Format::kJson) {
    line_ += "[";
    return;
  }
  EachColumn([&](size_t i) {
    const Column& column = columns_[i];
    if (format_ == Format::kCsv) {
      line_ += column.name;
      return;
    }
    const size_t pad = widths_[i] - column.name.size();
    if (column.numeric) line_.append(pad, ' ');
    AppendUpper(line_, column.name);
    if (!column.numeric) line_.append(pad, ' ');
  });
  TrimBlanks(line_);
  line_ += '\n';
}

void TableOutput::Write(std::span<const Cell> cells) {
  if (!begun_) Begin();
  // The separator goes before each object, so no row needs to know whether another follows: two
  // rows give [, {...}, and {...} on lines of their own, and Finish adds the closing bracket.
  if (format_ == Format::kJson) line_ += first_row_ ? "\n{" : ",\n{";
  first_row_ = false;
  EachColumn([&](size_t i) { AppendCell(columns_[i], cells[i], i); });
  if (format_ == Format::kJson) {
    line_ += '}';
  } else {
    if (format_ == Format::kText) TrimBlanks(line_);
    line_ += '\n';
  }
  Emit();
}

void TableOutput::AppendCell(const Column& column, const Cell& cell, size_t index) {
  switch (format_) {
    case Format::kText: AppendText(column, cell, widths_[index]); break;
    case Format::kCsv: AppendCsv(cell); break;
    case Format::kJson: AppendJson(column, cell); break;
  }
}

// Numbers stand right-aligned, texts left-aligned; the line's trailing
// blanks are cut once it is whole.
void TableOutput::AppendText(const Column& column, const Cell& cell, size_t width) {
  char digits[24];
  const std::string_view shown = Shown(cell, scratch_, digits);
  // A cell wider than its column, from a row that was not measured, gets no padding: with width 5
  // and 8 characters the plain subtraction would wrap to a huge count.
  const size_t pad = width > shown.size() ? width - shown.size() : 0;
  if (column.numeric) line_.append(pad, ' ');
  line_ += shown;
  if (!column.numeric) line_.append(pad, ' ');
}

void TableOutput::AppendCsv(const Cell& cell) {
  // Null is an empty field here, not the dash that Shown gives for text.
  if (cell.kind == Cell::Kind::kNull) return;
  char digits[24];
  const std::string_view shown = Shown(cell, scratch_, digits);
  if (shown.find_first_of(",\"") == std::string_view::npos) {
    line_ += shown;
    return;
  }
  line_ += '"';
  // Quotes inside a quoted field are doubled: a"b,c becomes "a""b,c".
  for (char c : shown) {
    if (c == '"') line_ += '"';
    line_ += c;
  }
  line_ += '"';
}

void TableOutput::AppendJson(const Column& column, const Cell& cell) {
  AppendJsonString(line_, column.name);
  line_ += ':';
  char digits[24];
  switch (cell.kind) {
    case Cell::Kind::kNull: line_ += "null"; return;
    case Cell::Kind::kNumber: line_ += Digits(cell.number, digits); return;
    case Cell::Kind::kPlain:
    case Cell::Kind::kBytes: AppendJsonString(line_, Shown(cell, scratch_, digits)); return;
  }
}

void TableOutput::Emit() {
  std::fwrite(line_.data(), 1, line_.size(), stdout);
  line_.clear();
}

bool TableOutput::Finish() {
  if (format_ == Format::kJson) {
    if (!begun_) Begin();
    // Without rows the bracket closes right behind the opening one, giving [] on one line.
    line_ += first_row_ ? "]\n" : "\n]\n";
  } else if (format_ == Format::kCsv && !begun_) {
    Begin();
  }
  Emit();
  // Emit does not look at what fwrite returns; ferror still remembers a failure from any earlier
  // row, which a successful last flush would not show.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace dovadb
