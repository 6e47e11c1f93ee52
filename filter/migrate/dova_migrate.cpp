// dova-migrate [--cfg CFIL] to-store|to-files
//
// Copies the records of "dova.dbm" and "dova-lame.dbm" in the data root
// into the shared store, or back. The settings come from "dova.conf" in
// the program's folder and the file named by --cfg, as for dova: `root`
// names the data root, `store` and `storepass` the store. The password is
// never taken from the command line, where other users could read it.
#include <cstdio>
#include <string>

#include "data_files.h"
#include "settings.h"
#include "socket_layer.h"
#include "store_copy.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "use: %s [--cfg CFIL] to-store|to-files\n", program);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "dova-migrate";
  if (!dova::StartSocketLayer()) return 1;
  dova::Settings settings = dova::DefaultSettings(program);
  dova::ReadDefaultSettingsFile(settings);
  int next = 1;
  if (argc > 2 && std::string(argv[1]) == "--cfg") {
    if (!dova::ReadSettingsFile(settings, argv[2])) return 1;
    next = 3;
  }
  if (argc != next + 1) return Usage(program);
  const std::string direction = argv[next];
  if (direction != "to-store" && direction != "to-files") return Usage(program);
  if (settings.store.empty()) {
    std::fprintf(stderr, "no store setting: the settings must name the shared store\n");
    return 1;
  }
  dova::CopyCounts counts;
  const dova::RecordStores stores = dova::RecordStoresOf(settings);
  const bool copied = direction == "to-store" ? dova::CopyFilesToStore(stores, &counts)
                                              : dova::CopyStoreToFiles(stores, &counts);
  std::printf("%s: %ld greylist records, %ld lame records\n", direction.c_str(), counts.greylist,
              counts.lame);
  return copied ? 0 : 1;
}
