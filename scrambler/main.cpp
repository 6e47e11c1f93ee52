// pwscramble: prints a password in the scrambled hex form that the mail
// server's configuration holds. Everything goes to standard output.
#include <cstdio>

#include "scramble.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage : %s  password\n", argv[0] ? argv[0] : "");
    return 1;
  }
  std::printf("%s\n", pwscramble::Scramble(argv[1]).c_str());
  return 0;
}
