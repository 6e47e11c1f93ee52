// Stand-in entry used until the full command line is merged in.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "envelope.h"
#include "greylist.h"
#include "settings.h"

int main(int argc, char** argv) {
  dova::Settings settings;
  dova::Envelope envelope;
  bool cleanup = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--cleanup") { cleanup = true; continue; }
    if (i + 1 >= argc) break;
    std::string value = argv[++i];
    if (option == "--cfg") {
      std::ifstream in(value);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("root=", 0) == 0) settings.root = line.substr(5);
      }
    } else if (option == "--raddr") {
      envelope.remote_address = value;
      envelope.key_address = value;
    } else if (option == "--sender") {
      envelope.sender = value;
    } else if (option == "--rcpt") {
      envelope.recipients.push_front(value);
    } else if (option == "--timeo") {
      settings.timeo = std::atoi(value.c_str());
    } else if (option == "--exptimeo") {
      settings.exptimeo = std::atoi(value.c_str());
    } else if (option == "--lametimeo") {
      settings.lametimeo = std::atoi(value.c_str());
    }
  }
  if (cleanup) return dova::Cleanup(settings) == 0 ? 0 : settings.generr;
  if (!envelope.Complete()) return settings.generr;
  int result = dova::GreylistCheck(settings, envelope);
  if (result < 0) return settings.generr;
  if (result == 0) return 0;
  std::printf("%s\n", settings.rejmsg.c_str());
  return settings.rejerr;
}
