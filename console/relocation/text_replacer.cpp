/*
 * Collects the files of a folder tree that hold a text, then rewrites them as one batch.
 * SearchFolder recurses and hands each file to ProcessFile, which adds matches to m_foundFiles;
 * ReplaceInFoundFiles then runs ProcessFile over that list in replace mode. m_pBatch tells
 * ProcessFile whether to join the batch under way or to make and finish one of its own.
 */
#include "text_replacer.h"

#include "file_text_rewrite.h"
#include "folder_enumerator.h"
#include "line_end.h"
#include "line_rewriter.h"

namespace {

// Counts one SearchFolder call in progress for as long as it lives.
class DepthCount {
 public:
  explicit DepthCount(int& nDepth) : m_nDepth(nDepth) { ++m_nDepth; }
  ~DepthCount() { --m_nDepth; }
  DepthCount(const DepthCount&) = delete;
  DepthCount& operator=(const DepthCount&) = delete;

 private:
  int& m_nDepth;
};

// Points the replacer at a batch for as long as it lives.
class BatchInUse {
 public:
  BatchInUse(CRewriteBatch*& pSlot, CRewriteBatch& batch) : m_pSlot(pSlot) { m_pSlot = &batch; }
  // Back to null, not to an earlier value: a later ProcessFile call must not reach a batch that is
  // gone.
  ~BatchInUse() { m_pSlot = nullptr; }
  BatchInUse(const BatchInUse&) = delete;
  BatchInUse& operator=(const BatchInUse&) = delete;

 private:
  CRewriteBatch*& m_pSlot;
};

}  // namespace

int CTextReplacer::s_nDepth = 0;

std::string ReplaceInLines(const std::string& strBytes, const std::string& strOld,
                           const std::string& strNew, const std::string& strEol,
                           std::size_t& nCount) {
  std::string strOut;
  CLineRewriter rewriter(strOld, strNew, strEol, [&](std::string_view bytes) {
    strOut.append(bytes);
    return true;
  });
  // Nothing replaced: the lines as they would be written all the same.
  rewriter.SendUnchanged();
  rewriter.Feed(strBytes);
  rewriter.Finish();
  nCount = static_cast<std::size_t>(rewriter.Count());
  return strOut;
}

void CTextReplacer::SearchFolder(std::string strFolder, std::string strOld) {
  DepthCount depth(s_nDepth);
  EnumerateFolder(strFolder, [&](const FolderEntry& entry) {
    if (entry.bDots || entry.bHidden || entry.bSystem) return;
    if (entry.bFolder) {
      // This call is already counted in s_nDepth: with a limit of 1 the top folder finds 1 < 1
      // false and enters no subfolder; with 2 it goes one level down, where 2 < 2 ends the
      // descent.
      if (m_nMaxDepth == 0 || s_nDepth < m_nMaxDepth) SearchFolder(entry.strPath, strOld);
      return;
    }
    ProcessFile(entry.strPath, strOld, std::string(), MODE_SEARCH);
  });
}

void CTextReplacer::ReplaceInFoundFiles(std::string strOld, std::string strNew) {
  CRewriteBatch batch(m_commit);
  {
    BatchInUse use(m_pBatch, batch);
    // Replace mode never appends to m_foundFiles, so the list does not change under this loop.
    for (const std::string& strPath : m_foundFiles)
      ProcessFile(strPath, strOld, strNew, MODE_REPLACE);
  }
  batch.Finish();
  m_foundFiles.clear();
}

void CTextReplacer::ProcessFile(std::string strPath, std::string strOld, std::string strNew,
                                Mode mode) {
  // An empty search text does nothing in either mode.
  if (strOld.empty()) return;
  if (mode == MODE_SEARCH) {
    if (FileHoldsText(strPath, strOld)) m_foundFiles.push_back(strPath);
    return;
  }
  if (m_pBatch) {
    RewriteFileText(strPath, strOld, strNew, kLineEnd, *m_pBatch);
    return;
  }
  // Called on its own: a set of one, finished before returning.
  CRewriteBatch batch(m_commit);
  RewriteFileText(strPath, strOld, strNew, kLineEnd, batch);
  batch.Finish();
}
