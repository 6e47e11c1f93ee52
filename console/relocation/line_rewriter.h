#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Receives rewritten bytes as they are produced; false stops the work.
using ByteSink = std::function<bool(std::string_view bytes)>;

// Takes a file's bytes piece by piece, in any sizes, under the line rules
// of the text rewriting: a line ends at LF, a CR just before that LF
// belongs to the line end, and a last line without LF is still a line. It
// finds the old text on lines, comparing bytes exactly.
//
// Search mode stops at the first occurrence. Replace mode sends every
// line to the sink with each occurrence replaced by the new text and the
// line ended by the given line end. An occurrence that lies inside the new
// text standing there already is left alone: when the new root extends the
// old one, a path rewritten once is never rewritten again. A NUL byte
// marks a file that is not text, and the work stops.
//
// Time is linear in the bytes fed; memory is bounded by the texts' lengths
// and the size of the pieces, however long a line is.
class CLineRewriter {
 public:
  // Search mode.
  explicit CLineRewriter(std::string strOld);
  // Replace mode. The bytes reach the sink in pieces of about kOutputPiece
  // bytes; a text in which nothing was replaced reaches it only as far as
  // that limit made necessary.
  CLineRewriter(std::string strOld, std::string strNew, std::string strEol, ByteSink sink);

  // Sends a text in which nothing was replaced as well.
  void SendUnchanged() { m_bSent = true; }

  // The next bytes of the file. False when the work has stopped: found
  // (search mode), not text, or the sink refused.
  bool Feed(std::string_view bytes);
  // The end of the file: the last line is finished and the rest sent.
  // False when the sink refused.
  bool Finish();

  std::uint64_t Count() const { return m_nCount; }
  bool IsBinary() const { return m_bBinary; }
  bool SinkFailed() const { return m_bSinkFailed; }

  static constexpr std::size_t kOutputPiece = 1 << 20;

 private:
  bool Stopped() const { return m_bFound || m_bBinary || m_bSinkFailed; }
  bool SearchOnly() const { return !m_sink; }
  void AddToLine(std::string_view piece);
  void EndLine(std::string_view piece);
  void ScanLine(std::string_view line, bool bComplete);
  bool IsCovered(std::string_view line, std::size_t nHit) const;
  void Emit(std::string_view line, std::size_t nUpTo);
  void TrimLine();
  bool SendOutput();

  std::string m_strOld, m_strNew, m_strEol;
  ByteSink m_sink;
  // Offsets at which the old text stands inside the new one.
  std::vector<std::size_t> m_cover;
  // Bytes after a hit's start that decide whether it counts.
  std::size_t m_nDecide = 0;

  std::string m_strLine;    // the unfinished line's bytes still needed
  std::size_t m_nScan = 0;  // in m_strLine: no hit starts before this
  std::size_t m_nEmit = 0;  // in m_strLine: bytes before this are sent
  std::string m_strOut;
  bool m_bSent = false;  // the sink has had bytes, so it must have them all

  std::uint64_t m_nCount = 0;
  bool m_bFound = false, m_bBinary = false, m_bSinkFailed = false;
};
