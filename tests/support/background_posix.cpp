/*
 * Starts a child with posix_spawn, using file actions to redirect its descriptors without touching
 * the caller's own, and returns the pid without waiting.
 */
#include "background_posix.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace testing_support {

pid_t StartInBackground(const std::vector<std::string>& argv, const BackgroundOutput& output) {
  if (argv.empty()) return -1;
  // The pointers borrow from argv's strings, and posix_spawn needs the null entry at the end.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (output.error_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 2, output.error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!output.report_file.empty())
    posix_spawn_file_actions_addopen(&actions, 3, output.report_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  // posix_spawn reports failure by its return value and may leave pid unspecified, so -1 is set
  // again. args[0] is taken as a path, without a PATH search.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace testing_support
