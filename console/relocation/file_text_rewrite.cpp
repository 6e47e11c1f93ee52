#include "file_text_rewrite.h"

#include "file_reader.h"
#include "line_rewriter.h"
#include "temporary_file.h"

namespace {

constexpr std::size_t kReadPiece = 65536;

enum class ReadEnd { End, Stopped, Error };

// Feeds the whole file to the rewriter, or as much as it takes before it
// stops.
ReadEnd FeedFile(CFileReader& reader, CLineRewriter& rewriter) {
  char buffer[kReadPiece];
  for (;;) {
    const long long n = reader.Read(buffer, sizeof buffer);
    if (n < 0) return ReadEnd::Error;
    if (n == 0) return ReadEnd::End;
    if (!rewriter.Feed(std::string_view(buffer, static_cast<std::size_t>(n))))
      return ReadEnd::Stopped;
  }
}

// Writes the rewritten text of strPath into a new temporary file beside
// it; Queued when temp then holds all of it.
RewriteOutcome WriteRewritten(const std::string& strPath, const std::string& strOld,
                              const std::string& strNew, const std::string& strEol,
                              std::unique_ptr<CTemporaryFile>& temp) {
  CFileReader reader(strPath);
  if (!reader.IsOpen()) return RewriteOutcome::Failed;
  // The temporary file is made only once there are bytes to keep.
  CLineRewriter rewriter(strOld, strNew, strEol, [&](std::string_view bytes) {
    if (!temp) temp = CTemporaryFile::CreateBeside(strPath);
    return temp && temp->Write(bytes);
  });
  const ReadEnd end = FeedFile(reader, rewriter);
  if (rewriter.IsBinary()) return RewriteOutcome::Unchanged;
  if (end == ReadEnd::Error || rewriter.SinkFailed() || !rewriter.Finish())
    return RewriteOutcome::Failed;
  if (rewriter.Count() == 0) return RewriteOutcome::Unchanged;
  // Replacing the whole text by nothing leaves an empty file to write.
  if (!temp) temp = CTemporaryFile::CreateBeside(strPath);
  return temp && temp->EndWriting() ? RewriteOutcome::Queued : RewriteOutcome::Failed;
}

}  // namespace

bool FileHoldsText(const std::string& strPath, const std::string& strOld) {
  CFileReader reader(strPath);
  if (!reader.IsOpen()) return false;
  CLineRewriter rewriter(strOld);
  const ReadEnd end = FeedFile(reader, rewriter);
  if (end == ReadEnd::Error) return false;
  if (end == ReadEnd::End) rewriter.Finish();
  return rewriter.Count() > 0 && !rewriter.IsBinary();
}

RewriteOutcome RewriteFileText(const std::string& strPath, const std::string& strOld,
                               const std::string& strNew, const std::string& strEol,
                               CRewriteBatch& batch) {
  if (!CanReplace(strPath)) return RewriteOutcome::Unchanged;
  std::unique_ptr<CTemporaryFile> temp;
  const RewriteOutcome outcome = WriteRewritten(strPath, strOld, strNew, strEol, temp);
  // The original is closed by now: Windows renames nothing over an open file.
  if (outcome == RewriteOutcome::Queued) batch.Add(std::move(temp), strPath);
  return outcome;
}
