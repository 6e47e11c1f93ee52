#include "hash_harness.h"

#include <gdbm.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "dova_harness.h"
#include "gdbm_layout.h"
#include "records.h"

namespace greylist_testing {
namespace {

namespace layout = dova::gdbm_layout;

constexpr std::uint32_t kMask = 0x7FFFFFFFu;
constexpr std::uint32_t kMultiplier = 1103515243u, kIncrement = 12345u;
constexpr std::uint32_t kLengthFactor = 0x238F13AFu;
// The tail's bytes run from '0' up by at most this much (to 'o').
constexpr char kTailBase = '0';
constexpr std::uint32_t kTailRange = 63;
// Twice every shift gdbm gives a byte position (0 to 23).
constexpr std::size_t kTail = 48;

std::uint32_t Shift(std::size_t position) { return static_cast<std::uint32_t>(position) * 5 % 24; }

// The sum gdbm puts through its last step, before that step.
std::uint32_t Sum(const std::string& raw) {
  std::uint32_t value = kLengthFactor * static_cast<std::uint32_t>(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(raw[i])));
    value = (value + (byte << Shift(i))) & kMask;
  }
  return value;
}

// The sum whose last step gives `hash`: the multiplier is odd, so it has
// an inverse modulo 2^31.
std::uint32_t SumFor(std::int32_t hash) {
  std::uint32_t inverse = kMultiplier;  // Newton's steps double the correct bits
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  return (inverse * (static_cast<std::uint32_t>(hash) - kIncrement)) & kMask;
}

}  // namespace

std::string KeyWithHash(const std::string& prefix, std::int32_t hash) {
  const std::uint32_t wanted = SumFor(hash);
  for (std::string head = prefix; head.size() < prefix.size() + 24; head += 'x') {
    std::string text = head + std::string(kTail, kTailBase);
    std::uint32_t missing = (wanted - Sum(text + '\0')) & kMask;
    // The largest shifts first, each taking as much as its two bytes can.
    for (std::uint32_t shift = 24; shift-- > 0;) {
      for (std::size_t i = head.size(); i < text.size(); ++i) {
        if (Shift(i) != shift) continue;
        const std::uint32_t take = std::min(kTailRange, missing >> shift);
        text[i] = static_cast<char>(kTailBase + take);
        missing -= take << shift;
      }
    }
    if (missing == 0 && layout::Hash(text + '\0') == hash) return text;
  }
  throw std::logic_error("no key reaches the hash");
}

std::vector<std::string> KeysSharingTopBits(const std::string& prefix, const std::string& stem,
                                            int top_bits, int count) {
  const auto top = [&](const std::string& text) {
    return layout::Hash(text + '\0') >> (layout::kHashBits - top_bits);
  };
  const std::int32_t wanted = top(prefix + stem + "0");
  std::vector<std::string> keys;
  for (long n = 0; static_cast<int>(keys.size()) < count; ++n) {
    std::string text = prefix + stem + std::to_string(n);
    if (top(text) == wanted) keys.push_back(std::move(text));
  }
  return keys;
}

CrowdedBucket CrowdOneBucket(const std::string& address, const std::string& sender,
                             std::int64_t seen) {
  // Measured with gdbm 1.23: 620 seeds and 50 more are the fewest that
  // leave the directory at the file's end; a few more seeds for margin.
  constexpr int kSeeds = 630, kAdded = 50;
  const std::vector<std::string> keys =
      KeysSharingTopBits(dova::TripletKey(address, sender, ""), "r", 13, kSeeds + kAdded);
  CrowdedBucket crowd;
  const std::string prefix = dova::TripletKey(address, sender, "");
  for (int i = 0; i < kSeeds; ++i) crowd.seeds[Z(keys[i])] = Z(GreyText(seen, seen, 0, 1));
  for (int i = kSeeds; i < kSeeds + kAdded; ++i)
    crowd.added.push_back(keys[i].substr(prefix.size()));
  return crowd;
}

namespace {

datum Datum(const std::string& bytes) {
  return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

void StoreAll(GDBM_FILE dbf, const std::map<std::string, std::string>& records) {
  for (const auto& [key, value] : records)
    if (gdbm_store(dbf, Datum(key), Datum(value), GDBM_REPLACE) != 0)
      throw std::runtime_error("gdbm_store");
}

}  // namespace

void SeedWithGdbm(const std::string& path, const std::map<std::string, std::string>& records,
                  int block_size) {
  GDBM_FILE dbf = gdbm_open(path.c_str(), block_size, GDBM_NEWDB | GDBM_NOLOCK, 0664, nullptr);
  if (dbf == nullptr) throw std::runtime_error("gdbm_open " + path);
  StoreAll(dbf, records);
  gdbm_close(dbf);
}

bool GdbmAloneLeavesAFileItRefuses(const std::string& path,
                                   const std::map<std::string, std::string>& records,
                                   const std::string& keep_as) {
  const std::string copy = path + ".gdbm-alone";
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  GDBM_FILE dbf = gdbm_open(copy.c_str(), 0, GDBM_WRITER | GDBM_NOLOCK, 0, nullptr);
  if (dbf == nullptr) throw std::runtime_error("gdbm_open " + copy);
  StoreAll(dbf, records);
  gdbm_close(dbf);
  dbf = gdbm_open(copy.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0, nullptr);
  const bool refused = dbf == nullptr;
  if (dbf != nullptr) gdbm_close(dbf);
  if (keep_as.empty()) {
    std::filesystem::remove(copy);
  } else {
    std::filesystem::rename(copy, keep_as);
  }
  return refused;
}

}  // namespace greylist_testing
