// dova-migrate [--cfg CFIL] to-store|to-files
//
// Copies the records of "dova.dbm" and "dova-lame.dbm" in the data root
// into the shared store, or back. The settings come from the "dova.conf"
// beside the program's own file, however it was started, and the file
// named by --cfg: `root` names the data root, `store` and `storepass` the
// store. The password is never taken from the command line, where other
// users could read it.
#include <cstdio>
#include <string>

#include "data_files.h"
#include "escape.h"
#include "program_file.h"
#include "qelmo_version.h"
#include "settings.h"
#include "socket_layer.h"
#include "store_copy.h"

namespace {

// What the exit code tells a script; dovadb's codes mean the same.
enum ExitCode : int { kDone = 0, kBadUsage = 1, kStoreError = 3 };

void WriteUsage(std::FILE* out, const std::string& program) {
  std::fprintf(out,
               "use: %s [--cfg CFIL] to-store|to-files | --help | --version\n"
               "\tto-store  copies dova.dbm and dova-lame.dbm in the data root into the store\n"
               "\tto-files  copies the store's records into dova.dbm and dova-lame.dbm\n"
               "The settings (root, store, storepass) come from the dova.conf beside the\n"
               "program, then from CFIL.\n"
               "Exit codes: 0 done, 1 bad usage or no store setting, 3 store or file error.\n",
               dovadb::PrintablePath(program).c_str());
}

int BadUsage(const std::string& program) {
  WriteUsage(stderr, program);
  return kBadUsage;
}

// Names each record the copy left out, every byte of it, escaped as
// dovadb names records.
void ReportLeftOut(const dova::CopyCounts& counts) {
  for (const dova::LeftOutRecord& record : counts.left_out)
    std::fprintf(stderr, "not a dova record, not copied: key=%s value=%s\n",
                 dovadb::Quoted(record.raw_key).c_str(), dovadb::Quoted(record.raw_value).c_str());
}

int Copy(const dova::Settings& settings, const std::string& direction) {
  if (settings.store.empty()) {
    std::fprintf(stderr, "no store setting: the settings must name the shared store\n");
    return kBadUsage;
  }
  dova::CopyCounts counts;
  const dova::RecordStores stores = dova::RecordStoresOf(settings);
  const bool copied = direction == "to-store" ? dova::CopyFilesToStore(stores, &counts)
                                              : dova::CopyStoreToFiles(stores, &counts);
  ReportLeftOut(counts);
  // A copy cut short has said why; counts of half a copy would read as a
  // result.
  if (!copied) return kStoreError;
  std::printf("%s: %ld greylist records, %ld lame records\n", direction.c_str(), counts.greylist,
              counts.lame);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 0 && argv[0] ? argv[0] : "dova-migrate";
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--help") {
    WriteUsage(stdout, program);
    return kDone;
  }
  if (argc == 2 && first == "--version") {
    std::printf("dova-migrate %s\n", QELMO_VERSION);
    return kDone;
  }
  if (!dova::StartSocketLayer()) return kStoreError;
  dova::Settings settings = dova::DefaultSettings(program);
  settings.root = dova::OwnProgramFolder(program);
  dova::ReadDefaultSettingsFile(settings);
  int next = 1;
  if (argc > 2 && first == "--cfg") {
    if (!dova::ReadSettingsFile(settings, argv[2])) return kBadUsage;
    next = 3;
  }
  if (argc != next + 1) return BadUsage(program);
  const std::string direction = argv[next];
  if (direction != "to-store" && direction != "to-files") return BadUsage(program);
  return Copy(settings, direction);
}
