// Keys chosen by their gdbm hash, for tests that drive a database file
// into shapes only unlucky or hostile keys reach: buckets that split again
// and again, a directory that doubles, hashes that agree in nearly every
// bit.
#pragma once

#include <cstdint>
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

}  // namespace greylist_testing
