#include "app/git/credential_fill.hpp"

#include "app/git/credential_manager.hpp"
#include "core/text_lines.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

// Wipes both output buffers over their capacity, whichever way the read ends.
struct WipedOutput {
  GitOutput& output;
  ~WipedOutput() {
    platform::wipe_allocation(output.stdout_bytes);
    platform::wipe_allocation(output.stderr_bytes);
  }
};

FilledCredential read_answer(std::string_view text) {
  std::optional<std::string_view> user;
  platform::SecretText password;
  for (std::string_view line : veltrix::text_lines(text)) {
    if (line.size() < 9) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (key == "username") user = value;
    if (key == "password") password = platform::SecretText(value);  // wipes the earlier one
  }
  if (user && user->find_first_of("@\\") != std::string_view::npos) return {std::nullopt, true};
  if (password.empty()) return {};
  return {std::move(password), false};
}

}  // namespace

FilledCredential credential_fill(const GitRunner& git, std::string_view origin_url,
                                 const std::filesystem::path& root) {
  if (origin_url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return {};
  GitCommand command = git_command(git, root, {"credential", "fill"});
  credential_manager_env(git, command);
  command.secret_output = true;
  std::string request = "url=" + std::string(origin_url) + "\n\n";
  auto output = run_git_with_timeout(git, std::move(command), credential_limit, std::move(request));
  // harmless: a credential git cannot hand over is one the user is asked for.
  if (!output) return {};
  WipedOutput wiped{*output};
  if (!output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) return {};
  return read_answer(output->stdout_bytes);
}

}  // namespace veltrix_lib::git
