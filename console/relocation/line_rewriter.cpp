#include "line_rewriter.h"

#include <algorithm>
#include <cstring>

CLineRewriter::CLineRewriter(std::string strOld) : m_strOld(std::move(strOld)) {
  m_nDecide = m_strOld.size();
}

CLineRewriter::CLineRewriter(std::string strOld, std::string strNew, std::string strEol,
                             ByteSink sink)
    : m_strOld(std::move(strOld)),
      m_strNew(std::move(strNew)),
      m_strEol(std::move(strEol)),
      m_sink(std::move(sink)) {
  for (std::size_t k = 0; k + m_strOld.size() <= m_strNew.size(); ++k)
    if (m_strNew.compare(k, m_strOld.size(), m_strOld) == 0) m_cover.push_back(k);
  // A hit is judged only once the bytes that could make it part of the
  // new text, or a line end, are there.
  m_nDecide = std::max(m_strOld.size(), m_strNew.size());
}

bool CLineRewriter::Feed(std::string_view bytes) {
  if (Stopped()) return false;
  if (std::memchr(bytes.data(), '\0', bytes.size())) {
    m_bBinary = true;
    return false;
  }
  while (!bytes.empty() && !Stopped()) {
    const void* pLf = std::memchr(bytes.data(), '\n', bytes.size());
    if (!pLf) {
      AddToLine(bytes);
      break;
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(pLf) - bytes.data());
    EndLine(bytes.substr(0, n));
    bytes.remove_prefix(n + 1);
  }
  if (!Stopped() && m_strOut.size() >= kOutputPiece) SendOutput();
  return !Stopped();
}

bool CLineRewriter::Finish() {
  if (Stopped()) return m_bFound;
  // A last line without LF is a line too; its CR, if any, stays in it.
  if (!m_strLine.empty()) {
    ScanLine(m_strLine, true);
    m_strLine.clear();
    m_nScan = m_nEmit = 0;
  }
  if (SearchOnly() || (m_nCount == 0 && !m_bSent)) return true;
  return SendOutput();
}

void CLineRewriter::AddToLine(std::string_view piece) {
  m_strLine.append(piece);
  ScanLine(m_strLine, false);
  TrimLine();
}

void CLineRewriter::EndLine(std::string_view piece) {
  // A line wholly inside the piece is scanned where it lies, uncopied.
  std::string_view line = piece;
  if (!m_strLine.empty()) {
    m_strLine.append(piece);
    line = m_strLine;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ScanLine(line, true);
  m_strLine.clear();
  m_nScan = m_nEmit = 0;
}

// Judges the hits of a line from m_nScan on. On an unfinished line it
// stops at the first hit that the bytes still to come could decide
// otherwise, and never passes the line's last byte, which may be the CR
// of its line end.
void CLineRewriter::ScanLine(std::string_view line, bool bComplete) {
  for (;;) {
    const std::size_t nHit = line.find(m_strOld, m_nScan);
    if (nHit == std::string_view::npos) break;
    if (!bComplete && nHit + m_nDecide >= line.size()) {
      m_nScan = nHit;
      return;
    }
    if (IsCovered(line, nHit)) {
      m_nScan = nHit + 1;
      continue;
    }
    ++m_nCount;
    if (SearchOnly()) {
      m_bFound = true;
      return;
    }
    Emit(line, nHit);
    m_strOut.append(m_strNew);
    m_nEmit = m_nScan = nHit + m_strOld.size();
  }
  if (bComplete) {
    Emit(line, line.size());
    if (!SearchOnly()) m_strOut.append(m_strEol);
    return;
  }
  // No hit starts before the last |old|-1 bytes.
  const std::size_t nNoHit = line.size() >= m_strOld.size() ? line.size() - m_strOld.size() + 1 : 0;
  m_nScan = std::max(m_nScan, std::min(nNoHit, line.size() - 1));
}

bool CLineRewriter::IsCovered(std::string_view line, std::size_t nHit) const {
  for (const std::size_t k : m_cover)
    if (nHit >= k && line.compare(nHit - k, m_strNew.size(), m_strNew) == 0) return true;
  return false;
}

void CLineRewriter::Emit(std::string_view line, std::size_t nUpTo) {
  if (!SearchOnly()) m_strOut.append(line.substr(m_nEmit, nUpTo - m_nEmit));
  m_nEmit = nUpTo;
}

// Sends what is decided and forgets all but the bytes a later hit may
// need to look back on; the line buffer stays small however long the line.
void CLineRewriter::TrimLine() {
  Emit(m_strLine, m_nScan);
  const std::size_t nKeep = m_strNew.size();
  const std::size_t nDrop = m_nScan > nKeep ? m_nScan - nKeep : 0;
  if (nDrop == 0 || nDrop < m_strLine.size() / 2) return;
  m_strLine.erase(0, nDrop);
  m_nScan -= nDrop;
  m_nEmit -= nDrop;
}

bool CLineRewriter::SendOutput() {
  if (m_strOut.empty()) return true;
  m_bSent = true;
  if (!m_sink(m_strOut)) {
    m_bSinkFailed = true;
    return false;
  }
  m_strOut.clear();
  return true;
}
