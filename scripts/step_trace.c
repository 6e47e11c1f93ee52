// Runs a program single-stepped under ptrace and writes the address of
// every instruction it executes, in lackey's " I  address,size" form.
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: step_trace OUTPUT PROGRAM [ARGS...]\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 2;
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);  // stopped at the new program's first instruction
  while (WIFSTOPPED(status)) {
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, NULL, &regs) == 0) fprintf(out, " I  %llx,1\n", regs.rip);
    const int pass = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (ptrace(PTRACE_SINGLESTEP, child, NULL, (void*)(long)pass) != 0) break;
    waitpid(child, &status, 0);
  }
  fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
