#pragma once
// What a diagnosis session holds for the agent: the machine-facts report `context.md`,
// the playbook `prompt.md` and the fixed assets (the package tools and templates).
#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/profile_instance.hpp"

namespace veltrix_lib::triage {

// The facts of this machine and of this run that `context.md` reports.
struct MachineFacts {
  std::string version;
  profile_instance::ProfileFolders paths;
  std::filesystem::path session_dir;
  std::string inbox;  // empty: the package stays in the session's own `package` folder
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> report_file;  // `report.md` when it exists
  std::optional<std::string> user_name;
  std::optional<std::string> computer_name;
  std::optional<std::filesystem::path> corvane_home;
};

// The tools the report names, in report order.
enum class ProbeKind { linux_system, python, git, claude };

// How the report runs outside programs; each answer is a text or the failure's text.
class MachineProbe {
 public:
  virtual ~MachineProbe() = default;
  // The first non-blank line the tool prints.
  virtual std::expected<std::string, std::string> probe_tool(ProbeKind kind) const = 0;
  // git's output in `folder`, white space at its end removed.
  virtual std::expected<std::string, std::string> probe_git(const std::filesystem::path& folder,
                                                            std::vector<std::string> arguments) const = 0;
};

// The probe of this machine: the system facts in process, the tools found on
// `search_path`, each run without input and ended past `limit` (the report still says
// 10 s, the limit the program uses).
class SystemMachineProbe final : public MachineProbe {
 public:
  explicit SystemMachineProbe(std::string search_path,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::expected<std::string, std::string> probe_tool(ProbeKind kind) const override;
  std::expected<std::string, std::string> probe_git(const std::filesystem::path& folder,
                                                    std::vector<std::string> arguments) const override;

 private:
  std::string search_path_;
  std::chrono::milliseconds limit_;
};

// The text of `context.md`; every fact that cannot be gathered becomes text in it.
std::string write_machine_facts(const MachineFacts& facts, const MachineProbe& probe);

struct FileEntry {
  std::string relative_path;  // "/" between components, invalid UTF-8 replaced
  std::string modified;       // `format_file_time`
  std::uint64_t size = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// At most 300 entries below `root`, sorted by their paths' bytes. Links are listed,
// never followed; sub-folders are read only when `recursive`. Fails with "la carpeta
// no existe" or the system's text when `root` cannot be read.
std::expected<std::vector<FileEntry>, std::string> list_folder_files(const std::filesystem::path& root,
                                                                     bool recursive);

// RFC 3339 in UTC, the fraction only when not zero and in its fewest digits;
// "no disponible" for a year outside 0 to 9999.
std::string format_file_time(const std::timespec& time);

// The inbox as the session texts show it: trailing "/" removed unless none is left.
std::string displayed_inbox(std::string_view inbox);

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
