#pragma once
// What the benchmarks share around a measurement: a temp folder removed with its
// contents, a forked child per measurement (so that its peak resident set is its own
// and nothing of an earlier one is warm), trivially copyable reports across the pipe,
// and git run with an environment of our own. Header only.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"

namespace veltrix::bench {

// A fresh folder "veltrix-bench-<name>-XXXXXX" under the system's temp folder,
// removed with its contents when dropped.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("veltrix-bench-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `work` in a forked child and answers the bytes it returned. Throws with the
// child's failure text.
inline std::string in_fresh_process(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(strerror(errno)));
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    int code = 0;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = e.what();
      code = 1;
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<std::size_t>(n);
    }
    // No destructors: the application's workers need not be joined to report.
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("measuring child failed: " + got);
  return got;
}

template <class T>
std::string bytes_of(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T from_bytes(const std::string& bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (bytes.size() != sizeof(T)) throw std::runtime_error("short report from the child");
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The environment of `git`: no user or system configuration, a fixed identity.
inline platform::Environment git_environment(const std::filesystem::path& home) {
  platform::Environment environment;
  for (auto [name, value] : {std::pair{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                             {"GIT_AUTHOR_NAME", "Bench"}, {"GIT_AUTHOR_EMAIL", "bench@example.invalid"},
                             {"GIT_COMMITTER_NAME", "Bench"}, {"GIT_COMMITTER_EMAIL", "bench@example.invalid"}}) {
    environment.set(name, value);
  }
  environment.set("HOME", home.string());
  return environment;
}

// Runs /usr/bin/git with `arguments` in `folder` (no background gc, no signing) and
// answers its standard output; throws when git fails.
inline std::string git(const std::filesystem::path& folder, const std::filesystem::path& home,
                       std::vector<std::string> arguments) {
  platform::ChildCommand command;
  command.program = "/usr/bin/git";
  command.arguments = {"-c", "core.fsmonitor=false", "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main",
                       "-c", "gc.auto=0", "-c", "maintenance.auto=false"};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.working_folder = folder;
  command.environment = git_environment(home);
  auto ran = platform::run_child(command);
  if (!ran) throw std::runtime_error("git: " + ran.error().message);
  if (!ran->status.success()) throw std::runtime_error("git " + arguments.front() + ": " + ran->stderr_bytes);
  return std::move(ran->stdout_bytes);
}

// The runs of git noted so far by `count_git_runs`.
inline std::uint64_t git_runs(const std::filesystem::path& count_file) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(count_file, missing);
  return missing ? 0 : size;
}

// Puts a `git` first on PATH that notes each run in `count_file` and runs the real one,
// so the runs of every git caller are counted without touching the runner.
inline void count_git_runs(const std::filesystem::path& bin, const std::filesystem::path& count_file) {
  std::filesystem::create_directories(bin);
  {
    std::ofstream out(bin / "git", std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\nprintf x >> '" << count_file.string() << "'\nexec /usr/bin/git \"$@\"\n";
    if (!out) throw std::runtime_error("cannot write the git wrapper");
  }
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  const char* path = ::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
}

}  // namespace veltrix::bench
