// Keys chosen by their gdbm hash, for tests that drive a database file
// into shapes only unlucky or hostile keys reach: buckets that split again
// and again, a directory that doubles, hashes that agree in nearly every
// bit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace greylist_testing {

// A key text, `prefix` followed by letters and digits, whose stored form
// (the text and its zero byte) has gdbm's hash `hash`. gdbm's hash is a
// sum of shifted bytes put through a step that can be undone, so any hash
// can be reached without a search.
std::string KeyWithHash(const std::string& prefix, std::int32_t hash);

// `count` texts `prefix` + `stem` + a number whose stored forms' hashes
// all start with the same `top_bits` bits as that of `prefix` + `stem` +
// "0", found by trying the numbers in turn.
std::vector<std::string> KeysSharingTopBits(const std::string& prefix, const std::string& stem,
                                            int top_bits, int count);

// Triplets of one client and sender whose hashes share their top 13 bits,
// so that they crowd into one bucket: `seeds` stored by gdbm into a file
// of 8 KiB blocks fill it, and the `added` recipients, stored by gdbm in
// one go, make it split again and again and double the directory into
// new blocks at the file's end, where gdbm 1.23 would then refuse it.
struct CrowdedBucket {
  static constexpr int kBlockSize = 8192;
  std::map<std::string, std::string> seeds;  // raw keys and values
  std::vector<std::string> added;            // recipients
};
CrowdedBucket CrowdOneBucket(const std::string& address, const std::string& sender,
                             std::int64_t seen);

// A new gdbm file at `path` with blocks of `block_size` bytes holding the
// raw `records`, stored in key order.
void SeedWithGdbm(const std::string& path, const std::map<std::string, std::string>& records,
                  int block_size);

// Whether gdbm alone, storing the raw `records` into a copy of the file at
// `path` in one go, leaves a file it then refuses to open; that file is
// kept as `keep_as` when one is named.
bool GdbmAloneLeavesAFileItRefuses(const std::string& path,
                                   const std::map<std::string, std::string>& records,
                                   const std::string& keep_as = "");

}  // namespace greylist_testing
