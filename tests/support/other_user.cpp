#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace kamrel::testing {

bool RunningAsRoot() { return geteuid() == 0; }

std::string AsOtherPlayer(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    close(pipe_fds[0]);
    std::string result;
    if (RunningAsRoot() &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      result = "could not become nobody";
    } else {
#ifndef __EMSCRIPTEN__
      // The sanitizers read their own /proc entries, which a change of user
      // hides. (The web's libc has neither prctl nor a child to run.)
      prctl(PR_SET_DUMPABLE, 1);
#endif
      try {
        result = body();
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Nothing of the test process's own is to run again in the child.
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    result += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (WEXITSTATUS(status) != 0)
    result += " (child exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  return result;
}

}  // namespace kamrel::testing
