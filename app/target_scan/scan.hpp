#pragma once
// The bounded walk that finds sync-target candidates: git clones whose `origin` matches a
// context's registered origin. It stops at a depth limit, skips system and build folders
// and folders beginning with ".", never follows a symbolic link, does not enter a
// matching clone, and gives up when its wall-clock budget is spent. Nothing in it fails:
// unreadable folders and configurations are passed over. Blocking; runs on one worker and
// only reads the registry.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/target_scan/registry.hpp"

namespace veltrix_lib::ipc::dto::data_folder {
struct ScanCandidatesDto;
struct TargetCandidateDto;
}  // namespace veltrix_lib::ipc::dto::data_folder

namespace veltrix_lib::target_scan {

// The root is at depth 0; folders at this depth and deeper are not entered.
inline constexpr unsigned kDepthLimit = 7;

// Folder names never entered, compared byte for byte.
inline constexpr std::array<std::string_view, 14> kSkippedFolders{
    "dist",    "build",    "target",  "Windows",       "__pycache__",         "ProgramData",
    "node_modules", "$Recycle.Bin", "Recovery", "PerfLogs", "MSOCache", "Program Files",
    "Program Files (x86)", "System Volume Information"};

struct Candidate {
  std::string context_slug;      // the context that registers the clone's origin
  std::filesystem::path path;    // the folder holding `.git`, as the walk reached it
  std::string origin;            // as the clone's configuration holds it, credentials included
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct ScanResult {
  std::vector<Candidate> candidates;  // in walk order, one per (context, path)
  bool timed_out = false;             // the budget ran out before the walk ended
  std::uint32_t folders_scanned = 0;  // folders entered, stopping at the largest value
  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Walks each root in order until `budget`, measured from the call on `clock`, is spent.
ScanResult scan(const std::vector<std::filesystem::path>& roots, std::chrono::nanoseconds budget,
                const registry::OriginsRegistry& registry, const Clock& clock = &std::chrono::steady_clock::now);

// Keeps the first candidate of each pair of context and folder, the folders compared
// byte for byte ("a//b" is not "a/b"), and the order of the rest.
void drop_repeated_candidates(std::vector<Candidate>& candidates);

// One step of the walk: `folder` at `depth`, adding to `result`.
void walk(const std::filesystem::path& folder, unsigned depth, std::chrono::steady_clock::time_point start,
          std::chrono::nanoseconds budget, const registry::OriginsRegistry& registry, ScanResult& result,
          const Clock& clock = &std::chrono::steady_clock::now);

// The records sent to the interface; the origin there loses its credentials.
ipc::dto::data_folder::TargetCandidateDto candidate_dto(const Candidate& candidate);
ipc::dto::data_folder::ScanCandidatesDto scan_candidates_dto(const ScanResult& result);

}  // namespace veltrix_lib::target_scan
