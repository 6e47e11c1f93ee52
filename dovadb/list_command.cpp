/*
 * Lists the selected greylist or lame records as rows of cells, in the format the request names.
 * Each command takes a snapshot and passes WriteListing a callback that filters a record and
 * builds its cells. WriteListing walks the snapshot once to write, and once before that when the
 * output needs measuring, so the callback has to give the same rows both times.
 */
#include <array>
#include <cstdio>
#include <functional>

#include "commands.h"
#include "local_time.h"
#include "store_access.h"

namespace dovadb {
namespace {

// Seconds go to scripts only; people read the local times.
constexpr Column kTripletColumns[] = {
    {"client"},
    {"sender"},
    {"recipient"},
    {"state"},
    {"cleanup"},
    {"first"},
    {"last"},
    {"passed", true},
    {"attempts", true},
    {"rtime", true, false},
    {"mtime", true, false},
};
// Sizes the cell array, so a row has one cell per column; a column added in the middle also shifts
// the fixed indexes in VisitTriplet.
constexpr size_t kTripletCells = std::size(kTripletColumns);

constexpr Column kLameColumns[] = {
    {"client"}, {"count", true},        {"first"},
    {"last"},   {"rtime", true, false}, {"mtime", true, false},
};
constexpr size_t kLameCells = std::size(kLameColumns);

using RowVisitor = std::function<void(std::span<const Cell>)>;

// Hands the cells of one record on to `visit` if the record is selected.
using CellMaker =
    std::function<void(std::string_view key, std::string_view value, const RowVisitor& visit)>;

// Writes every selected row; measures them all first for aligned text.
ExitCode WriteListing(const Snapshot& snapshot, std::span<const Column> columns, Format format,
                      const CellMaker& make) {
  TableOutput out(format, columns);
  size_t rows = 0;
  auto walk = [&](const RowVisitor& visit) {
    // Without a store there is nothing to read, which counts as a successful walk with no rows,
    // not as a database error.
    if (!snapshot.store) return true;
    return snapshot.store->ForEachRecord(
        [&](std::string_view key, std::string_view value) { make(key, value, visit); });
  };
  if (out.NeedsMeasuring() && !walk([&](std::span<const Cell> cells) { out.Measure(cells); }))
    return kDatabaseError;
  if (!walk([&](std::span<const Cell> cells) {
        out.Write(cells);
        // Counted in the writing walk alone, so measuring does not add to the total.
        ++rows;
      }))
    return kDatabaseError;
  if (!out.Finish()) {
    std::fprintf(stderr, "unable to write the listing\n");
    return kDatabaseError;
  }
  return rows > 0 ? kDone : kNothingMatched;
}

// Time cells as local text and as seconds.
struct TimeCells {
  // Members are initialised in declaration order, so the texts must stand before the cells whose
  // initialisers hand them to Format.
  LocalTimes::Text first_text, last_text;
  Cell first, last, rtime, mtime;
  TimeCells(LocalTimes& times, dova::Seconds rtime_value, dova::Seconds mtime_value)
      : first(Cell::Plain(times.Format(rtime_value, first_text))),
        last(Cell::Plain(times.Format(mtime_value, last_text))),
        rtime(Cell::Number(rtime_value)),
        mtime(Cell::Number(mtime_value)) {}
};

void VisitTriplet(const TripletRow& row, LocalTimes& times, const RowVisitor& visit) {
  // Five cells are given and the other six value-initialised; a record that cannot be read is
  // still listed, with those five.
  std::array<Cell, kTripletCells> cells = {
      Cell::Bytes(row.client), Cell::Bytes(row.sender), Cell::Bytes(row.recipient),
      Cell::Plain(StateName(row.state)), Cell::Plain(FateName(row.fate))};
  if (!row.record) return visit(cells);  // the rest stays null
  const dova::GreylistRecord& record = *row.record;
  // A named object keeps the time texts alive until visit has returned.
  const TimeCells time(times, record.rtime, record.mtime);
  cells[5] = time.first;
  cells[6] = time.last;
  cells[7] = Cell::Number(record.mcnt);
  cells[8] = Cell::Number(record.acnt);
  cells[9] = time.rtime;
  cells[10] = time.mtime;
  visit(cells);
}

void VisitLame(std::string_view client, std::string_view value, LocalTimes& times,
               const RowVisitor& visit) {
  std::array<Cell, kLameCells> cells = {Cell::Bytes(client)};
  const std::optional<dova::LameRecord> record = dova::ReadLameRecord(value);
  // An unreadable value still gives a row, with the client alone.
  if (!record) return visit(cells);
  const TimeCells time(times, record->rtime, record->mtime);
  cells[1] = Cell::Number(record->cnt);
  cells[2] = time.first;
  cells[3] = time.last;
  cells[4] = time.rtime;
  cells[5] = time.mtime;
  visit(cells);
}

}  // namespace

ExitCode ListTriplets(const Request& request) {
  std::optional<Snapshot> snapshot = TakeSnapshot(request, Records::kGreylist);
  if (!snapshot) return kDatabaseError;
  // One time for the whole listing, so a record is judged alike in the measuring and writing
  // walks.
  const dova::Seconds now = Now();
  LocalTimes times;
  return WriteListing(*snapshot, kTripletColumns, request.format,
                      [&](std::string_view key, std::string_view value, const RowVisitor& visit) {
                        const TripletRow row = ReadRow(key, value, request.settings, now);
                        if (request.selection.Holds(row)) VisitTriplet(row, times, visit);
                      });
}

ExitCode ListLame(const Request& request) {
  std::optional<Snapshot> snapshot = TakeSnapshot(request, Records::kLame);
  if (!snapshot) return kDatabaseError;
  LocalTimes times;
  return WriteListing(*snapshot, kLameColumns, request.format,
                      [&](std::string_view key, std::string_view value, const RowVisitor& visit) {
                        // The key of a lame record is the client itself, and the client test is
                        // the one part of the selection applied here.
                        if (request.selection.HoldsClient(key)) VisitLame(key, value, times, visit);
                      });
}

}  // namespace dovadb
