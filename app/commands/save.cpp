/*
 * Saves one artifact's text: validates it, checks that the file on disk has not moved on from the
 * baseline, writes it beneath the data root, then updates the workspace's copy and index. Refusals
 * such as a parse error, a conflict or a missing repository come back as an Outcome, while
 * identity faults and failed file operations come back as error text. The checks come before the
 * write, and the workspace is touched only after the write succeeds. The caller must keep the
 * workspace locked throughout, as the save command does.
 */
#include "app/commands/save.hpp"

#include <cerrno>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include <sys/stat.h>

#include "app/side_files/memory_meta.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/data_folder/boot.hpp"
#include "app/ipc/dto/findings.hpp"
#include "app/git/conflict_markers.hpp"
#include "core/content_hash.hpp"
#include "core/parser/frontmatter.hpp"
#include "core/yaml/parser.hpp"
#include "platform/file_time.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::validate::Findings;
using Outcome = ipc::dto::SaveOutcome;

bool is_builtin_context(const ArtifactId& id) {
  const auto* context = std::get_if<ArtifactId::Context>(&id.value);
  return context && context->slug == veltrix::model::context_scope::kGlobalSlug;
}

// The editor's baseline in whole milliseconds: 0 or less is the epoch, larger values
// are cut and saturate, so no value can overflow a time point.
std::uint64_t baseline_ms(double expected) {
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(expected > 0)) return 0;
  // The bound is 2^64, the first double beyond the integer's range; converting it or anything
  // larger would be undefined behaviour. Below it the fraction is dropped: 1500.9 becomes 1500.
  if (expected >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(expected);
}

// Why the front matter of `text` does not parse as YAML; none when it does or when the
// text has none (a body alone is a text too).
std::optional<std::string> front_matter_parse_error(std::string_view text) {
  const auto split = veltrix::parser::frontmatter::split_frontmatter(text);
  if (!split) return std::nullopt;
  auto parsed = veltrix::yaml::parse_document(split->yaml);
  if (!parsed) return "YAML error: " + parsed.error();
  return std::nullopt;
}

}  // namespace

std::string create_error_message(const std::filesystem::path& path, int code) {
  return "create " + path.string() + ": " + data_files::error_text(code);
}

std::string write_error_message(const std::filesystem::path& path, int code) {
  return "write " + path.string() + ": " + data_files::error_text(code);
}

std::expected<Outcome, std::string> save_checked(veltrix::workspace::Workspace& workspace,
                                                 fs::self_writes::RecentSelfWrites& self_writes, const ArtifactId& id,
                                                 std::string text, std::optional<double> expected_mtime_ms,
                                                 const std::optional<std::string>& expected_disk_text,
                                                 SaveRules rules) {
  // The built-in context's values are never written by a save.
  if (is_builtin_context(id)) return Outcome{Outcome::ValidationFailed{}};
  // A name from outside makes a new file only by the create rules; one already loaded
  // (however it is named on disk) is saved as it is.
  if (!workspace.get_entry(id) && !workspace.is_non_utf8(id)) {
    if (auto fault = veltrix::model::new_artifact_fault(id)) return std::unexpected(std::move(*fault));
  }

  // Runs while the text is still intact, since it is moved into the workspace at the end. An error
  // here means that the text could not be validated at all; a value may still hold hard findings.
  auto findings = validate_artifact_text(id, text, workspace.corpus());
  // Under the resolution's rules what the kind's rules refuse is reported once written.
  std::optional<Outcome> invalid;
  // A resolution is refused outright for leftover conflict markers or front matter that is not
  // YAML. If validation failed although the YAML parses, the failure is kept in `invalid` with no
  // findings listed, and an empty set replaces the error so that the checks below let the write go
  // ahead.
  if (rules == SaveRules::resolution) {
    if (git::count_conflict_markers(text) > 0) return Outcome{Outcome::ParseError{"conflict markers remain"}};
    if (!findings) {
      if (auto unparsed = front_matter_parse_error(text)) return Outcome{Outcome::ParseError{std::move(*unparsed)}};
      invalid = Outcome{Outcome::ValidationFailed{}};
      findings = veltrix::validate::Findings{};
    }
  }
  if (!findings) return Outcome{Outcome::ParseError{std::move(findings.error())}};
  if (veltrix::validate::has_hard_finding(*findings)) {
    // The same hard finding stops an editor's save before the disk is touched, but under the
    // resolution rules it is just remembered and the text is still written.
    if (rules == SaveRules::editor) return Outcome{Outcome::ValidationFailed{ipc::dto::to_finding_dtos(*findings)}};
    invalid = Outcome{Outcome::ValidationFailed{ipc::dto::to_finding_dtos(*findings)}};
  }

  const std::filesystem::path& root = workspace.root();
  // The identity is turned into a path with a check, so one that gives no acceptable path ends the
  // save here, before any file operation.
  auto checked_path = id.checked_disk_path(root);
  if (!checked_path) return std::unexpected(checked_path.error());
  const std::filesystem::path& path = *checked_path;
  const std::string relative = id.relative_path();

  // The caller's time wins; without it the time stored with the loaded entry is used. With neither
  // there is nothing to compare, and the disk check is skipped.
  std::optional<std::uint64_t> baseline;
  if (expected_mtime_ms) {
    baseline = baseline_ms(*expected_mtime_ms);
  } else if (const auto* entry = workspace.get_entry(id)) {
    baseline = veltrix::platform::system_time_to_unix_ms(entry->mtime);
  }
  if (baseline) {
    auto status = data_files::stat(root, relative);
    // A file that does not exist is no failure: it cannot conflict, and the write below creates
    // it.
    if (!status && status.error().code != ENOENT) {
      if (data_files::is_escape(status.error())) return std::unexpected(data_files::escape_message(relative));
      return std::unexpected("stat " + path.string() + ": " + data_files::error_text(status.error().code));
    }
    if (status) {
      const std::uint64_t disk_ms =
          veltrix::platform::system_time_to_unix_ms(veltrix::platform::modification_time(*status));
      // Only a strictly later file needs a closer look. With a baseline of 1500, a disk time of
      // 1500 passes at once, while 1501 leads to a read and a comparison of contents.
      if (disk_ms > *baseline) {
        auto disk = data_files::read(root, relative);
        if (!disk) {
          if (data_files::is_escape(disk.error())) return std::unexpected(data_files::escape_message(relative));
          return std::unexpected("read " + path.string() + ": " + data_files::error_text(disk.error().code));
        }
        // The disk text may be returned inside the Conflict outcome, so bytes that are not UTF-8
        // end the save as an error.
        if (!veltrix::platform::is_valid_utf8(*disk)) {
          return std::unexpected("read " + path.string() + ": the file is not valid UTF-8 text");
        }
        const std::string disk_hash = veltrix::file_hash_for_sync(*disk);
        // A newer time alone is no conflict. The save goes on when the disk already holds the text
        // being saved, or the text the caller says it expects there; otherwise the disk's time and
        // text go back to the caller.
        const bool echo = disk_hash == veltrix::file_hash_for_sync(text) ||
                          (expected_disk_text && veltrix::file_hash_for_sync(*expected_disk_text) == disk_hash);
        if (!echo) return Outcome{Outcome::Conflict{static_cast<double>(disk_ms), std::move(*disk)}};
      }
    }
  }

  // Without this check a deleted root would be rebuilt as a bare tree by the folder
  // creation below, and an empty root would place the file in the working folder.
  if (auto missing = memory_meta::data_repo_precondition(root)) return Outcome{Outcome::RepoMissing{*missing}};

  // Recorded before the write, so a change notice that arrives while it runs can already find the
  // path; settled after the write succeeds.
  self_writes.record(path);
  auto written = data_files::write(root, relative, text);
  if (!written) {
    const data_files::WriteFailure& failure = written.error();
    if (data_files::is_escape(failure.error)) return std::unexpected(data_files::escape_message(relative));
    // The failed step picks the message, and a failed folder creation names the parent folder
    // instead of the file.
    switch (failure.step) {
      case data_files::WriteFailure::Step::create_parent:
        return std::unexpected(create_error_message(path.parent_path(), failure.error.code));
      case data_files::WriteFailure::Step::write: return std::unexpected(write_error_message(path, failure.error.code));
      case data_files::WriteFailure::Step::stat:
        return std::unexpected("stat " + path.string() + ": " + data_files::error_text(failure.error.code));
    }
    std::unreachable();
  }
  self_writes.settle(path);

  // The time reported by the write is stored with the text, which lets a later save without a
  // caller's time use it as its baseline. Reindexing follows so that it works on the new text.
  workspace.put_text(id, std::move(text), *written);
  workspace.reindex();
  // Returned this late on purpose: under the resolution rules ValidationFailed can mean that the
  // file and the workspace already hold the new text.
  if (invalid) return std::move(*invalid);

  Outcome::Saved saved;
  saved.mtime_ms = static_cast<double>(veltrix::platform::system_time_to_unix_ms(*written));
  for (const auto& finding : *findings) {
    // Hard findings cannot reach this loop, since both rule sets have returned by now; soft ones
    // become warnings on a successful save.
    if (finding.severity == veltrix::validate::Severity::soft) saved.warnings.push_back(ipc::dto::to_finding_dto(finding));
  }
  return Outcome{std::move(saved)};
}

std::expected<Outcome, std::string> save(repository_access::RepositoryGuard, lib::App& app,
                                         lib::State<ManagedWorkspace> workspace,
                                         lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                         ipc::dto::ArtifactIdDto id, std::string text,
                                         std::optional<double> expected_mtime_ms,
                                         std::optional<std::string> expected_disk_text) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  auto outcome = save_checked(**held, *self_writes, artifact_id_from_dto(id), std::move(text), expected_mtime_ms,
                              expected_disk_text);
  // A missing repository is an Outcome, not an error, so it must be picked out of the successful
  // result to mark the app for boot recovery. The answer itself is passed on unchanged.
  if (outcome && std::holds_alternative<Outcome::RepoMissing>(outcome->value)) {
    data_folder::boot::mark_boot_recovery(app);
  }
  return outcome;
}

}  // namespace veltrix_lib::commands
