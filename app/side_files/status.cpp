/*
 * Compares one side file of the working tree with `origin/main` and turns the result into what a
 * push may do. A caller first runs root_sidecar_push_blocked on the file's text and hands the flag
 * to root_sidecar_status, which adds the comparison by content. push_operation then folds that
 * status into an operation, a refusal or a failure. No state is kept between calls.
 */
#include "app/side_files/status.hpp"

#include <set>
#include <utility>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/git/files.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

// Whether the regular file at `path` has the content hash of main's `blob`; an
// unreadable file differs.
bool same_content(const std::filesystem::path& data_root, std::string_view path, const std::string& blob) {
  auto disk = git::read_working_file(data_root, path);
  return disk && veltrix::file_hash_for_sync(*disk) == veltrix::file_hash_for_sync(blob);
}

}  // namespace

std::expected<CategoriesRegistryStatusDto, std::string> root_sidecar_status(const git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         std::string_view path,
                                                                         std::optional<std::uint32_t> in_pr,
                                                                         bool blocked) {
  using ipc::dto::root_sidecars::RegistryOpDto;
  CategoriesRegistryStatusDto status;
  status.in_pr = in_pr;
  if (!publishable::has_git_folder(data_root)) return status;
  auto local_entry = data_files::stat(data_root, path);
  const bool local = local_entry && S_ISREG(local_entry->st_mode);
  // One batch answers both questions, and tells a path main lacks from a git that did
  // not answer.
  const std::string asked(path);
  // Main can hold the path without a blob to return; such a path lands in `trees` and still counts
  // as present, so a local file there is an Update and not a Create.
  std::set<std::string> trees;
  auto main = git::git_cat_file_batch(git, data_root, "origin/main", {asked}, &trees);
  if (!main) return std::unexpected(std::move(main.error().message));
  const std::optional<std::string>& blob = main->at(asked);
  const bool on_main = blob || trees.contains(asked);
  if (!local) {
    if (on_main) {
      status.divergent_from_main = true;
      status.operation = RegistryOpDto::Delete;
    }
    return status;
  }
  status.blocked_invalid = blocked;
  if (!on_main) {
    status.divergent_from_main = true;
    // `!blob` must come first: it guards the dereference, and a path on main with no blob differs
    // from any file.
    status.operation = RegistryOpDto::Create;
  } else if (!blob || !same_content(data_root, path, *blob)) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Update;
  }
  return status;
}

bool root_sidecar_push_blocked(const std::filesystem::path& data_root, std::string_view name,
                               bool (*broken)(std::string_view text)) {
  if (data_root.empty()) return false;
  auto bytes = data_files::read(data_root, name);
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return false;
  // Markers are looked for before `broken` runs, so the format's parser is not asked about
  // half-merged text.
  if (git::count_conflict_markers(*bytes) > 0) return true;
  return broken(*bytes);
}

// The outer failure is a status that could not be had, the inner one a refusal. An unblocked file
// equal to main gives a PushOperation holding nullopt.
std::expected<PushOperation, std::string> push_operation(
    const std::expected<CategoriesRegistryStatusDto, std::string>& status, std::string_view refusal) {
  if (!status) return std::unexpected(status.error());
  // Tested before the operation is used: a blocked file with an Update yields `refusal`, not
  // Update.
  if (status->blocked_invalid) return PushOperation(std::unexpect, std::string(refusal));
  return PushOperation(status->operation);
}

}  // namespace veltrix_lib::commands
