#include "app/target_scan/scan.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/ipc/dto/target_candidates.hpp"
#include "app/target_scan/match_url.hpp"
#include "core/origin_credentials.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::target_scan {
namespace {

bool spent(std::chrono::steady_clock::time_point start, std::chrono::nanoseconds budget, const Clock& clock) {
  return clock() - start >= budget;
}

bool enters(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (std::ranges::find(kSkippedFolders, name) != kSkippedFolders.end()) return false;
  return veltrix::platform::is_valid_utf8(name);
}

// The entry's own type: a link to a folder is no folder.
bool is_folder(DIR* listing, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::fstatat(::dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ScanResult scan(const std::vector<std::filesystem::path>& roots, std::chrono::nanoseconds budget,
                const registry::OriginsRegistry& registry, const Clock& clock) {
  const auto start = clock();
  ScanResult result;
  for (const auto& root : roots) {
    if (spent(start, budget, clock)) {
      result.timed_out = true;
      break;
    }
    walk(root, 0, start, budget, registry, result, clock);
  }
  if (spent(start, budget, clock)) result.timed_out = true;
  drop_repeated_candidates(result.candidates);
  return result;
}

void drop_repeated_candidates(std::vector<Candidate>& candidates) {
  std::set<std::pair<std::string, std::string>> seen;
  std::erase_if(candidates, [&](const Candidate& candidate) {
    return !seen.emplace(candidate.context_slug, candidate.path.native()).second;
  });
}

void walk(const std::filesystem::path& folder, unsigned depth, std::chrono::steady_clock::time_point start,
          std::chrono::nanoseconds budget, const registry::OriginsRegistry& registry, ScanResult& result,
          const Clock& clock) {
  if (depth >= kDepthLimit) return;
  if (spent(start, budget, clock)) {
    result.timed_out = true;
    return;
  }
  if (result.folders_scanned != std::numeric_limits<std::uint32_t>::max()) ++result.folders_scanned;

  const std::filesystem::path dot_git = folder / ".git";
  struct stat status {};
  if (::stat(dot_git.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
    if (auto origin = match_url::read_origin_url(dot_git)) {
      if (auto context = registry.context_for_origin(*origin)) {
        result.candidates.push_back(Candidate{std::move(*context), folder, std::move(*origin)});
        return;  // a matching clone's own tree is never searched
      }
    }
  }

  // The listing is closed before the walk goes down, so the depth bounds open folders.
  std::vector<std::string> children;
  {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
      if (enters(entry->d_name) && is_folder(listing.get(), *entry)) children.emplace_back(entry->d_name);
    }
  }
  std::ranges::sort(children);  // a stable walk order, whatever the file system lists first
  for (const std::string& child : children) {
    if (spent(start, budget, clock)) {
      result.timed_out = true;
      return;
    }
    walk(folder / child, depth + 1, start, budget, registry, result, clock);
  }
}

ipc::dto::data_folder::TargetCandidateDto candidate_dto(const Candidate& candidate) {
  return {candidate.context_slug, veltrix::platform::decode_lossy(candidate.path.native()),
          veltrix::origins::strip_origin_credentials(candidate.origin)};
}

ipc::dto::data_folder::ScanCandidatesDto scan_candidates_dto(const ScanResult& result) {
  ipc::dto::data_folder::ScanCandidatesDto out;
  out.candidates.reserve(result.candidates.size());
  for (const Candidate& candidate : result.candidates) out.candidates.push_back(candidate_dto(candidate));
  out.timed_out = result.timed_out;
  out.folders_scanned = result.folders_scanned;
  return out;
}

}  // namespace veltrix_lib::target_scan
