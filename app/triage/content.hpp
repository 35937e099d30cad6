#pragma once
// What a diagnosis session holds for the agent: the machine-facts report `context.md`,
// the playbook `prompt.md` and the fixed assets (tools and templates). Each is a
// one-line placeholder until the diagnosis content is written.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrix_lib::triage {

// The facts of this machine and of this run that `context.md` reports.
struct MachineFacts {
  std::string version;
  std::filesystem::path profile_folder;
  std::filesystem::path local_folder;
  std::filesystem::path session_folder;
  std::string inbox;
  std::optional<std::filesystem::path> report;  // `report.md` when it exists
  std::optional<std::filesystem::path> executable;
  std::optional<std::string> user_name;
  std::optional<std::string> computer_name;
  std::optional<std::filesystem::path> corvane_home;
};

// How the facts look for tools: the console search path they are found on.
struct MachineProbe {
  std::string search_path;
};

// The text of `context.md`.
std::string write_machine_facts(const MachineFacts& facts, const MachineProbe& probe);

// The text of `prompt.md`.
std::string render_playbook_prompt(std::string_view version, const std::filesystem::path& session,
                                   std::string_view inbox, const std::optional<std::filesystem::path>& report);

struct SessionAsset {
  std::string_view relative_path;
  std::string_view text;
};

// The fixed files of every session, in the order they are written.
std::span<const SessionAsset> session_assets();

}  // namespace veltrix_lib::triage
