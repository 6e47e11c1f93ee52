/*
 * Builds names for temporary files and later recognises them from the name alone. A name is the
 * prefix, 16 random hex digits, a dash, 8 check digits and the suffix, 39 characters in all.
 * Making and testing run the random digits through the same hash and share the constants, so both
 * sides must change together.
 */
#include "temporary_name.h"

#include <cstdint>
#include <ctime>
#include <random>

namespace {

constexpr std::string_view kPrefix = ".qelmo-rw-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kCheckDigits = 8;

// FNV-1a over the random digits and a text of our own: a name made by
// anything but this program fails the check but once in four billion.
std::uint32_t CheckValue(std::string_view strRandom) {
  // The products wrap modulo 2^32, as the hash expects. Changing the fixed text would leave names
  // made earlier unrecognised.
  std::uint32_t nHash = 2166136261u;
  for (const char c : std::string_view("Svcdeck relocation temporary "))
    nHash = (nHash ^ static_cast<unsigned char>(c)) * 16777619u;
  for (const char c : strRandom) nHash = (nHash ^ static_cast<unsigned char>(c)) * 16777619u;
  return nHash;
}

std::string Hex(std::uint64_t nValue, std::size_t nDigits) {
  // Filled from the right, four bits a digit: 0x2f in 4 digits gives 002f. Bits beyond nDigits are
  // dropped.
  std::string strOut(nDigits, '0');
  for (std::size_t i = nDigits; i-- > 0; nValue >>= 4) strOut[i] = "0123456789abcdef"[nValue & 15];
  return strOut;
}

bool IsLowerHex(std::string_view strText) {
  for (const char c : strText)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::uint64_t RandomValue() {
  // Seeded once, at the first call; later calls only advance the engine.
  static std::mt19937_64 engine([] {
    std::random_device device;
    // The clocks too, in case the device is a fixed sequence.
    const auto nTicks = static_cast<std::uint64_t>(std::time(nullptr)) * 1000003u +
                        static_cast<std::uint64_t>(std::clock());
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ nTicks;
  }());
  return engine();
}

}  // namespace

std::string MakeTemporaryName() {
  const std::string strRandom = Hex(RandomValue(), kRandomDigits);
  return std::string(kPrefix) + strRandom + "-" + Hex(CheckValue(strRandom), kCheckDigits) +
         std::string(kSuffix);
}

bool IsTemporaryName(std::string_view strName) {
  // The length is tested first, so the offsets below stay inside the name: the dash at 26, the
  // check digits from 27.
  if (strName.size() != kPrefix.size() + kRandomDigits + 1 + kCheckDigits + kSuffix.size() ||
      !strName.starts_with(kPrefix) || !strName.ends_with(kSuffix))
    return false;
  const std::string_view strRandom = strName.substr(kPrefix.size(), kRandomDigits);
  const std::string_view strCheck =
      strName.substr(kPrefix.size() + kRandomDigits + 1, kCheckDigits);
  return strName[kPrefix.size() + kRandomDigits] == '-' && IsLowerHex(strRandom) &&
         IsLowerHex(strCheck) && strCheck == Hex(CheckValue(strRandom), kCheckDigits);
}
