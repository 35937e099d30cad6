#pragma once
// Opening the Claude Code tool in a terminal window on a prepared diagnosis session,
// the search for the programs it needs, and the restart of the program in triage mode.
// The terminal is `$TERMINAL` when that names an executable, else Debian's
// `x-terminal-emulator`; both accept `-T title` and `-e command args…`. Folder and
// instruction reach the terminal's shell as positional parameters, never as script text.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/child_process.hpp"

namespace veltrix_lib::triage {

inline constexpr std::string_view kConsoleTitle = "Veltrix - Diagnosticar un problema";

// Why the console did not open.
struct LaunchError {
  struct ClaudeNotFound {};
  struct TerminalNotFound {};
  struct ConsoleStartFailed {
    std::string error;  // the system's text
  };
  std::variant<ClaudeNotFound, TerminalNotFound, ConsoleStartFailed> value;

  // "claude was not found on the PATH", "no terminal emulator was found on the PATH",
  // "could not start the console: <error>".
  std::string text() const;
};

// The search path of the console and the tool probes: this process's PATH, then the
// folders it lacks of the user's PATH entry and of `$HOME/.local/bin` (user-level
// installs, which a desktop-started process often misses), joined with ":".
std::string console_search_path();
// The same from its parts; `home` empty: none.
std::string console_search_path(std::string_view process_path, std::optional<std::string_view> user_path,
                                std::string_view home);

// The first executable file `name` in the folders of `search_path`, or none.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view search_path);

// The one instruction given to `claude`: read `prompt` and follow it. The path is shown
// as text, line breaks become spaces and double quotes are dropped.
std::string playbook_instruction(const std::filesystem::path& prompt);

// The console's environment: `inherited` without the git repository variables, with
// PATH set to `search_path` and CLAUDE_CODE_DISABLE_TERMINAL_TITLE to "1".
veltrix::platform::Environment console_environment(veltrix::platform::Environment inherited,
                                                   std::string_view search_path);

// The terminal's whole argument vector after its program: the title, then a fixed
// `sh -c` script that enters `session` and runs `claude` with `instruction`, and keeps
// the window open with the person's shell afterwards.
std::vector<std::string> console_arguments(const std::filesystem::path& session, std::string_view instruction);

// Finds `claude` (first) and the terminal on `search_path` and starts the terminal
// detached in `session`, never waiting for it.
std::expected<void, LaunchError> launch_agent_console(const std::filesystem::path& session,
                                                      const std::filesystem::path& prompt,
                                                      std::string_view search_path);

// Starts the running executable again with "--triage", detached, in this process's
// environment and folder. Fails with the system's text.
std::expected<void, std::string> spawn_triage_process();

}  // namespace veltrix_lib::triage
