/*
 * Runs a piece of a test as another user and brings its verdict back as a string. AsPlayer forks,
 * the child gives up root, runs the body and writes the result into a pipe, and the parent reads
 * it and adds how the child ended if that was not normal. PlayersOfOneGroup supplies unused ids
 * for such players. SearchableTemp and SharedData provide places and files that these users can
 * reach.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tests/support/test_machine.h"

namespace kamrel::testing {

namespace fs = std::filesystem;

bool RunningAsRoot() { return geteuid() == 0; }

std::optional<std::vector<Player>> PlayersOfOneGroup(std::size_t count) {
  if (!RunningAsRoot()) return std::nullopt;
  // High ids, below nobody's, that adduser never hands out by itself.
  constexpr unsigned kFirst = 64'000, kLast = 65'000;
  std::optional<gid_t> group;
  // The first free group id is shared by all the players, whose user ids are then looked for
  // separately. If user 64000 is taken, two players get 64001 and 64002.
  for (unsigned id = kFirst; id < kLast && !group; ++id) {
    if (getgrgid(id) == nullptr) group = id;
  }
  if (!group) return std::nullopt;
  std::vector<Player> players;
  for (unsigned id = kFirst; id < kLast && players.size() < count; ++id) {
    if (getpwuid(id) == nullptr) players.push_back({id, *group});
  }
  // All the players asked for or none, so a caller need not check for a shorter list.
  if (players.size() < count) return std::nullopt;
  return players;
}

std::string AsOtherPlayer(const std::function<std::string()>& body) { return AsPlayer({}, body); }

std::string AsPlayer(const Player& player, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  // Output still in the buffers would be copied into the child and could then be written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    close(pipe_fds[0]);
    std::string result;
    // The groups go first, because after setuid the process has no right left to change them. If
    // one step fails the body is not run, as it would still have root's rights.
    if (RunningAsRoot() && (setgroups(1, &player.Group) != 0 || setgid(player.Group) != 0 ||
                            setuid(player.User) != 0)) {
      result = "could not become the other player";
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
    // A write may take only part of the bytes, so the rest is sent in further rounds.
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Nothing of the test process's own is to run again in the child.
    _exit(0);
  }
  // While the parent holds the writing end open, its read would never see the end of the pipe.
  close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  // Read to the end before waiting: a child with more to say than the pipe holds would block and
  // never exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that crashed may have sent nothing, and an empty string would pass for success; the
  // ending is therefore added to the result.
  if (WIFSIGNALED(status))
    result += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (WEXITSTATUS(status) != 0)
    result += " (child exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  return result;
}

namespace {

// Whether every user may pass through each directory down to `path`.
bool SearchableByAll(const fs::path& path) {
  fs::path at;
  // For /tmp/x this looks at /, /tmp and /tmp/x in turn; one directory without the search bit for
  // others is enough to fail.
  for (const fs::path& part : fs::absolute(path)) {
    at /= part;
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

fs::path SearchableTemp() {
  std::error_code failed;
  const fs::path temp = fs::temp_directory_path(failed);
  return !failed && SearchableByAll(temp) ? temp : fs::path("/tmp");
}

SharedData::SharedData() : dir_(SearchableTemp()) {
  // ScratchDir makes its directory for the owner alone, so it is opened to the others for reading
  // and searching, not for writing.
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  for (const fs::directory_entry& entry : fs::directory_iterator(kShippedDataDir)) {
    if (!entry.is_regular_file()) continue;
    const fs::path copy = dir_.Path() / entry.path().filename();
    fs::copy_file(entry.path(), copy);
    // Set outright, because copy_file takes over the permissions of the source, which may shut
    // others out.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }
}

}  // namespace kamrel::testing
