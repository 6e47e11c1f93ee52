#pragma once

#include <string>
#include <vector>

#include "rewrite_batch.h"

// Finds the files of a folder that hold a text and replaces that text in
// them, line by line, in two phases: SearchFolder collects, then
// ReplaceInFoundFiles rewrites. Nothing is reported: a file or folder that
// cannot be read or written is passed over, keeping its old content.
class CTextReplacer {
 public:
  enum Mode { MODE_SEARCH, MODE_REPLACE };

  CTextReplacer() = default;
  explicit CTextReplacer(int nMaxDepth) : m_nMaxDepth(nMaxDepth) {}

  // Appends to m_foundFiles each file of strFolder (down to m_nMaxDepth
  // levels) that holds strOld on a line. Hidden and system entries are
  // skipped. strOld must not be empty.
  void SearchFolder(std::string strFolder, std::string strOld);
  // Replaces every strOld by strNew in the collected files, then empties
  // the collection. The files' new contents reach the disk a set at a
  // time before any of them replaces its original.
  void ReplaceInFoundFiles(std::string strOld, std::string strNew);
  // Search mode: collects strPath if a line holds strOld. Replace mode:
  // rewrites the file with every strOld replaced, if there was any, except
  // where the new text stands there already. A file holding a NUL byte is
  // not text and is left alone.
  void ProcessFile(std::string strPath, std::string strOld, std::string strNew, Mode mode);

  // 0: no limit; 1: only the folder passed in; n: it and n-1 levels below.
  int m_nMaxDepth = 0;
  std::vector<std::string> m_foundFiles;
  // How the rewritten file replaces the original; tests fail it here.
  CommitFn m_commit = CommitReplacement;

  // SearchFolder calls in progress, across the process.
  static int s_nDepth;

 private:
  // The set the replace phase is filling; none outside it.
  CRewriteBatch* m_pBatch = nullptr;
};

// Every line of strBytes with strOld replaced by strNew, each line ended by
// strEol. A line ends at LF; a CR just before the LF belongs to the line
// end. Occurrences the replacement itself inserts are not searched again,
// and an occurrence inside the new text standing there already is kept.
// nCount receives the number of replacements.
std::string ReplaceInLines(const std::string& strBytes, const std::string& strOld,
                           const std::string& strNew, const std::string& strEol,
                           std::size_t& nCount);
