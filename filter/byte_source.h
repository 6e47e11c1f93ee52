#pragma once

#include <cstddef>
#include <cstdio>

namespace dova {

// Bytes read one at a time, from whatever a line reader reads.
class ByteSource {
 public:
  static constexpr int kEnd = -1;

  virtual ~ByteSource() = default;
  // The next byte (0 to 255), or kEnd at the end of the input or when
  // reading fails.
  virtual int Get() = 0;
  // Whether reading failed (rather than the input ending).
  virtual bool Failed() const = 0;
};

// A file descriptor read through a buffer its owner lends, so that a run
// reads a small file in one or two system calls with no heap block. The
// descriptor stays open.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, char* buffer, std::size_t size) : fd_(fd), buffer_(buffer), size_(size) {}

  int Get() override {
    if (next_ == end_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[next_++]);
  }
  bool Failed() const override { return failed_; }

 private:
  bool Fill();

  int fd_;
  char* buffer_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// An open C stream, for callers that hold one.
class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(std::FILE* stream) : stream_(stream) {}

  int Get() override {
    const int c = std::getc(stream_);
    return c == EOF ? kEnd : c;
  }
  bool Failed() const override { return std::ferror(stream_) != 0; }

 private:
  std::FILE* stream_;
};

}  // namespace dova
