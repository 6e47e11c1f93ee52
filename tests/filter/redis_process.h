// Redis servers of a test's own (POSIX): Debian's redis-server started on
// a free loopback port in a private folder, which the test can kill, stop
// and start again; also as a sentinel.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "store_address.h"
#include "temp_dir.h"

namespace greylist_testing {

// A port of the loopback address that nothing listened on a moment ago.
int FreePort();

// Debian's redis-server on the loopback address, in a private folder,
// persisting nothing; it can be killed, stopped and started again on the
// same port. `config`, when given, is written to a file in the folder and
// named first on the command line (a sentinel needs one it can rewrite);
// "{port}" in it stands for the server's port.
class OwnRedis {
 public:
  explicit OwnRedis(std::vector<std::string> options = {}, std::string config = "");
  ~OwnRedis();
  OwnRedis(const OwnRedis&) = delete;
  OwnRedis& operator=(const OwnRedis&) = delete;

  // Starts the server (again) on its port; pid stays -1 if it never answers.
  void Start();
  void Kill();
  void Signal(int signal) const;
  int port() const { return port_; }
  std::string Url(int db = 0) const;
  dova::StoreAddress Address(int db = 0) const { return {"127.0.0.1", port_, db}; }

 private:
  void RaisePriority() const;
  bool Answers() const;
  void Reap();

  std::vector<std::string> options_;
  std::string config_;
  testing_support::TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace greylist_testing
