#include "db_lock.h"

#include <cstdlib>
#include <utility>

#include "db_lock_platform.h"
#include "kill_point.h"
#include "store_mark.h"

namespace dova {

DbLock::DbLock(DbLock&& other) noexcept
    : handle_(other.handle_),
      on_database_(other.on_database_),
      writable_(other.writable_),
      left_(other.left_),
      changing_(other.changing_),
      boot_started_(other.boot_started_),
      boot_id_(std::move(other.boot_id_)) {
  other.handle_ = kNone;
}

// A mark written in another run of the system means that pages the kernel
// had not yet written back may have been lost with the power; the
// system's own name for its run settles what the clocks leave open.
void DbLock::ReadMark() {
  boot_started_ = lock_platform::BootStarted();
  char text[kStoreMarkSize] = {};
  const long got = lock_platform::ReadStart(handle_, text, sizeof text);
  if (got == 0) return;  // a new lock file: nothing is known
  const std::optional<StoreMark> mark =
      got > 0 ? ParseStoreMark({text, static_cast<std::size_t>(got)}) : std::nullopt;
  if (!mark) {
    // A mark that cannot be read (its page lost with the power, rubbish)
    // may hide any change.
    left_ = Left::kChanging;
    return;
  }
  const bool same_start =
      std::llabs(mark->boot_started - boot_started_) <= lock_platform::kBootStartTolerance;
  if (same_start && !mark->boot_id.empty()) {
    boot_id_ = mark->boot_id;
  } else {
    boot_id_ = lock_platform::BootId();
  }
  if (!same_start && (boot_id_.empty() || mark->boot_id != boot_id_)) {
    left_ = Left::kBeforeRestart;
  } else if (mark->changing) {
    left_ = Left::kChanging;
  }
}

void DbLock::WriteMark(bool changing) {
  if (!writable_ || handle_ == kNone) return;
  if (boot_started_ == 0) boot_started_ = lock_platform::BootStarted();
  if (boot_id_.empty()) boot_id_ = lock_platform::BootId();
  DOVA_KILL_POINT();
  // A lock file that cannot take the mark only loses the mending after a
  // run that dies; the run itself goes on.
  lock_platform::WriteStart(handle_, FormatStoreMark({changing, boot_started_, boot_id_}));
}

void DbLock::MarkChanging() {
  if (changing_) return;
  WriteMark(true);
  changing_ = true;
}

void DbLock::MarkWhole() {
  if (!changing_ && left_ == Left::kWhole) return;
  WriteMark(false);
  changing_ = false;
  left_ = Left::kWhole;
}

}  // namespace dova
