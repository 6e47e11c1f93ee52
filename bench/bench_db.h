// The benchmark database: triplet-like keys and greylist record texts.
// Every tenth record has been idle since 1970 and goes at cleanup; the
// rest were last seen far in the future and stay, whenever this runs.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline std::string TripletOf(long i) {
  char key[96];
  std::snprintf(key, sizeof key, "10.%ld.%ld.%ld,sender%ld@example.org,rcpt%ld@example.net",
                (i >> 16) & 255, (i >> 8) & 255, i & 255, i % 9973, i);
  return key;
}

inline bool ExpiredAt(long i) { return i % 10 == 0; }

inline std::string RecordOf(long i) {
  return ExpiredAt(i) ? "rtime=1,mtime=1,mcnt=1,acnt=1" : "rtime=1,mtime=7fffffff,mcnt=1,acnt=1";
}

}  // namespace bench
