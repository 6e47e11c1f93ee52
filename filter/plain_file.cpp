/*
 * Keeps one owner per descriptor: moving leaves -1 behind, and closing clears the field first, so
 * a second close does nothing.
 */
#include "plain_file.h"

namespace dova {

PlainFile::~PlainFile() { Close(); }

PlainFile::PlainFile(PlainFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PlainFile& PlainFile::operator=(PlainFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool PlainFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return CloseFile(fd);
}

}  // namespace dova
