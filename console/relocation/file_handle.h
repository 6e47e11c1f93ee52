#pragma once

// An open file of the platform's own kind (a handle on Windows, a
// descriptor elsewhere), closed when the object goes. Every file and
// folder the relocation opens is held by one.
class CFileHandle {
 public:
#ifdef _WIN32
  using Native = void*;
  static constexpr Native kNone = nullptr;
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif

  CFileHandle() = default;
  // Takes h, kNone when the open failed (on Windows the caller turns
  // INVALID_HANDLE_VALUE into kNone).
  explicit CFileHandle(Native h) : m_h(h) {}
  ~CFileHandle() { Close(); }
  CFileHandle(CFileHandle&& other) noexcept : m_h(other.m_h) { other.m_h = kNone; }
  CFileHandle& operator=(CFileHandle&& other) noexcept;
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  Native Get() const { return m_h; }
  explicit operator bool() const { return m_h != kNone; }
  // Closes the file now. False when it was not open or the system reports
  // that the close failed (the last bytes may not have been written).
  bool Close();

 private:
  Native m_h = kNone;
};
