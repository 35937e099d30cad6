#include "app/triage/console.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#include "platform/program_path.hpp"
#include "platform/unicode.hpp"
#include "platform/user_path.hpp"

namespace veltrix_lib::triage {
namespace {

namespace platform = veltrix::platform;

// The variables that would point the agent's git at another repository.
constexpr std::array<std::string_view, 15> kGitVariables = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR"};

// "$1" and "$2" are the folder and the instruction; the final exec leaves the person in
// a shell once `claude` ends, so the window stays.
constexpr std::string_view kConsoleScript = R"(cd -- "$1" && claude "$2"; exec "${SHELL:-sh}")";

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string_view> split_folders(std::string_view list) {
  std::vector<std::string_view> folders;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    folders.push_back(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

// The user's PATH entry as its file holds it; none when it is missing or unreadable.
std::optional<std::string> user_path_list() {
  auto file = platform::user_path_file();
  if (!file) return std::nullopt;
  auto text = platform::read_user_path_file(*file);
  if (!text || !*text) return std::nullopt;
  return platform::parse_user_path_text(**text);
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(path, failed) && ::access(path.c_str(), X_OK) == 0;
}

// `$TERMINAL` when it names an executable, else `x-terminal-emulator`.
std::optional<std::filesystem::path> find_terminal(std::string_view search_path) {
  if (std::optional<std::string> chosen = environment_value("TERMINAL"); chosen && !chosen->empty()) {
    const std::filesystem::path named(*chosen);
    if (named.is_absolute()) {
      if (is_executable_file(named)) return named;
    } else if (auto found = find_on_path(*chosen, search_path)) {
      return found;
    }
  }
  return find_on_path("x-terminal-emulator", search_path);
}

}  // namespace

std::string LaunchError::text() const {
  struct Visit {
    std::string operator()(const ClaudeNotFound&) const { return "claude was not found on the PATH"; }
    std::string operator()(const TerminalNotFound&) const { return "no terminal emulator was found on the PATH"; }
    std::string operator()(const ConsoleStartFailed& failed) const {
      return "could not start the console: " + failed.error;
    }
  };
  return std::visit(Visit{}, value);
}

std::string console_search_path(std::string_view process_path, std::optional<std::string_view> user_path,
                                std::string_view home) {
  std::string joined(process_path);
  std::set<std::string, std::less<>> present;
  for (std::string_view folder : split_folders(process_path)) present.emplace(folder);
  auto add = [&](std::string_view folder) {
    if (folder.empty() || present.contains(folder)) return;
    present.emplace(folder);
    if (!joined.empty()) joined += ':';
    joined += folder;
  };
  if (user_path) {
    for (std::string_view folder : split_folders(*user_path)) add(platform::trim_white_space(folder));
  }
  if (!home.empty()) add((std::filesystem::path(home) / ".local" / "bin").string());
  return joined;
}

std::string console_search_path() {
  const std::optional<std::string> user = user_path_list();
  const std::optional<std::string> home = environment_value("HOME");
  return console_search_path(environment_value("PATH").value_or(""),
                             user ? std::optional<std::string_view>(*user) : std::nullopt,
                             home && std::filesystem::path(*home).is_absolute() ? *home : std::string());
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view search_path) {
  return platform::find_program_on_path(name, search_path);
}

std::string playbook_instruction(const std::filesystem::path& prompt) {
  std::string path;
  for (char c : platform::decode_lossy(prompt.string())) {
    if (c == '"') continue;
    path += c == '\r' || c == '\n' ? ' ' : c;
  }
  return "Read the file " + path +
         " and follow its instructions exactly. It is a diagnostic playbook from Veltrix: greet the user in "
         "Spanish and ask what went wrong.";
}

platform::Environment console_environment(platform::Environment inherited, std::string_view search_path) {
  for (std::string_view name : kGitVariables) inherited.remove(name);
  inherited.set("PATH", search_path);
  inherited.set("CLAUDE_CODE_DISABLE_TERMINAL_TITLE", "1");
  return inherited;
}

std::vector<std::string> console_arguments(const std::filesystem::path& session, std::string_view instruction) {
  // The script's own name comes first, as "$0".
  return {"-T", std::string(kConsoleTitle), "-e", "sh", "-c", std::string(kConsoleScript),
          "veltrix-triage", session.string(), std::string(instruction)};
}

std::expected<void, LaunchError> launch_agent_console(const std::filesystem::path& session,
                                                      const std::filesystem::path& prompt,
                                                      std::string_view search_path) {
  // Only a proof of presence: the console runs `claude` by name through its PATH.
  if (!find_on_path("claude", search_path)) return std::unexpected(LaunchError{LaunchError::ClaudeNotFound{}});
  std::optional<std::filesystem::path> terminal = find_terminal(search_path);
  if (!terminal) return std::unexpected(LaunchError{LaunchError::TerminalNotFound{}});
  platform::ChildCommand command{.program = *terminal,
                                 .arguments = console_arguments(session, playbook_instruction(prompt)),
                                 .environment = console_environment(platform::Environment::inherited(), search_path),
                                 .working_folder = session};
  if (auto started = platform::start_detached(command); !started) {
    return std::unexpected(LaunchError{LaunchError::ConsoleStartFailed{started.error().message}});
  }
  return {};
}

std::expected<void, std::string> spawn_triage_process() {
  auto exe = platform::running_executable();
  if (!exe) return std::unexpected(exe.error().message());
  platform::ChildCommand command{.program = *exe,
                                 .arguments = {"--triage"},
                                 .environment = platform::Environment::inherited(),
                                 .working_folder = {}};
  if (auto started = platform::start_detached(command); !started) return std::unexpected(started.error().message);
  return {};
}

}  // namespace veltrix_lib::triage
