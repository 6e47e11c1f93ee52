// make_bench_db PATH COUNT [BLOCK-SIZE]: writes the benchmark database in
// one pass, with the block size dova gives a new database unless another
// is named.
#include <gdbm.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_db.h"
#include "db_file.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "use: %s PATH COUNT [BLOCK-SIZE]\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[2]);
  const int block_size = argc == 4 ? std::atoi(argv[3]) : dova::DatabaseBlockSize();
  GDBM_FILE dbf = gdbm_open(argv[1], block_size, GDBM_NEWDB | GDBM_NOLOCK, 0664, nullptr);
  if (!dbf) {
    std::fprintf(stderr, "%s: %s\n", argv[1], gdbm_strerror(gdbm_errno));
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    std::string key = bench::TripletOf(i);
    std::string value = bench::RecordOf(i);
    datum k{key.data(), static_cast<int>(key.size() + 1)};
    datum v{value.data(), static_cast<int>(value.size() + 1)};
    if (gdbm_store(dbf, k, v, GDBM_REPLACE) != 0) {
      std::fprintf(stderr, "store: %s\n", gdbm_db_strerror(dbf));
      return 1;
    }
  }
  return gdbm_close(dbf) == 0 ? 0 : 1;
}
