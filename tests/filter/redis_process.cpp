/*
 * Runs a redis-server as a child process for one test. The constructor picks a port and calls
 * Start, which builds the command line, spawns the server and polls until it answers a PING. The
 * port is kept for the object's life, so a test can call Kill and then Start and find the server
 * at the same Url. The state they share is pid_: it is positive while there is a child to signal
 * or wait for, and -1 otherwise.
 */
#include "redis_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "redis_link.h"

extern char** environ;

namespace greylist_testing {

// Binding to port 0 lets the system choose, and getsockname reads the choice back. Once the socket
// is closed another process may take the port, so the constructor tries up to ten times.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

OwnRedis::OwnRedis(std::vector<std::string> options, std::string config)
    : options_(std::move(options)), config_(std::move(config)) {
  for (int attempt = 0; attempt < 10 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    Start();
  }
  if (pid_ < 0) throw std::runtime_error("no Redis server could be started");
}

OwnRedis::~OwnRedis() {
  // A stopped process does not act on SIGTERM until it is continued; without SIGCONT first, Reap
  // could wait forever.
  Signal(SIGCONT);
  Signal(SIGTERM);
  Reap();
}

std::string OwnRedis::Url(int db) const {
  return "redis://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(db);
}

void OwnRedis::Start() {
  std::vector<std::string> args = {REDIS_SERVER_PATH};
  if (!config_.empty()) {
    std::string text = config_;
    for (size_t at; (at = text.find("{port}")) != std::string::npos;)
      text.replace(at, 6, std::to_string(port_));
    testing_support::WriteFile(dir_.path() / "redis.conf", text);
    args.push_back(dir_.File("redis.conf"));
  }
  for (const char* option : {"--bind", "127.0.0.1", "--port"}) args.emplace_back(option);
  args.push_back(std::to_string(port_));
  args.insert(args.end(), {"--dir", dir_.path().string(), "--save", "", "--appendonly", "no",
                           "--logfile", dir_.File("redis.log")});
  args.insert(args.end(), options_.begin(), options_.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The pauses add up to 5 seconds, 200 times 25 ms. A child that exits early, for instance
  // because its port is taken, is reaped here and pid_ set to -1, which ends the loop.
  for (int wait = 0; wait < 200 && pid_ > 0; ++wait) {
    if (Answers()) {
      RaisePriority();
      return;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void OwnRedis::Kill() {
  Signal(SIGKILL);
  Reap();
}

void OwnRedis::Signal(int signal) const {
  // The guard matters: kill with -1 would signal every process the test may reach.
  if (pid_ > 0) kill(pid_, signal);
}

// The server gets the processor whenever it has work, as a store serving
// many mail servers should: two hundred sanitizer-built runs started at
// once on two cores would otherwise keep it from answering within the
// runs' timeout. Where the system refuses, it runs as it is.
void OwnRedis::RaisePriority() const {
  sched_param priority{};
  priority.sched_priority = 1;
  sched_setscheduler(pid_, SCHED_FIFO, &priority);
}

bool OwnRedis::Answers() const {
  std::string error;
  auto link = dova::RedisLink::Connect(Address(), std::chrono::milliseconds(200), &error);
  std::vector<dova::RedisReply> replies;
  // A server with a password answers NOAUTH: it is up all the same.
  return link && link->Exchange({{"PING"}}, &replies);
}

void OwnRedis::Reap() {
  if (pid_ <= 0) return;
  int status;
  // This blocks until the child is gone; clearing pid_ afterwards makes a later Reap or Signal do
  // nothing.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace greylist_testing
