#include "app/triage/content.hpp"

#include <array>

namespace veltrix_lib::triage {
namespace {

constexpr std::array<SessionAsset, 2> kAssets{{
    {"templates/bug.md", "# Bug\n"},
    {"templates/suggestion.md", "# Sugerencia\n"},
}};

}  // namespace

std::string write_machine_facts(const MachineFacts& facts, const MachineProbe&) {
  return "# Datos de la máquina (Veltrix " + facts.version + ")\n";
}

std::string render_playbook_prompt(std::string_view version, const std::filesystem::path&, std::string_view,
                                   const std::optional<std::filesystem::path>&) {
  return "Veltrix " + std::string(version) + " diagnosis session: help the person find out what went wrong.\n";
}

std::span<const SessionAsset> session_assets() { return kAssets; }

}  // namespace veltrix_lib::triage
