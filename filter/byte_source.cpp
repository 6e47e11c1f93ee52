#include "byte_source.h"

#include "plain_file.h"

namespace dova {

bool DescriptorSource::Fill() {
  // After the end or a failure nothing more is read: a terminal's input
  // may go on after an end of file, a C stream would not read on either.
  if (ended_ || failed_) return false;
  const long n = ReadSome(fd_, buffer_, size_);
  if (n <= 0) {
    (n == 0 ? ended_ : failed_) = true;
    return false;
  }
  next_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

}  // namespace dova
