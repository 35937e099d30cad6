/*
 * Keeps the saved choice of data clone tied to one physical folder, so that a folder swapped under
 * the same path is noticed. inspect_clone takes the identity of the root and its `.git`, and later
 * checks take it again and compare. read_clone_identity turns the stored object into a selection,
 * write_selection replaces it only while it still matches what the caller read, and
 * save_first_selection joins both. inspect_candidate vets a folder's layout, origin and default
 * branch, and MountedClone guards its recorded clone with a lock. A check describes one moment, so
 * it is repeated around slow or writing steps.
 */
#include "app/data/selection.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/data/candidate.hpp"
#include "app/data/identity_records.hpp"
#include "app/data/selection_journal.hpp"
#include "app/fs/identity.hpp"
#include "app/git/origin.hpp"
#include "app/saved_state/transaction.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/path_components.hpp"
#include "platform/system_error.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::data_folder::selection {
namespace {

using veltrix::platform::FilesystemIdentity;
using saved_state::SavedStateFailure;
namespace json = veltrix::json;

constexpr std::string_view kCloneUnavailable = "Could not verify the physical data clone";
constexpr std::string_view kCloneChanged = "The saved data clone was replaced";
constexpr std::string_view kNeedsRecovery = "The saved repository selection needs recovery";
constexpr std::string_view kSelectionChanged = "The saved repository selection changed";

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return veltrix::platform::same_path(a.native(), b.native());
}

// A JSON integer from 0 up, the only form a version member takes.
bool is_unsigned(const json::Value& value) { return value.kind() == json::Value::Kind::unsigned_integer; }

// "path": null is no path; a text that is not blank, or an object whose "path" is such
// a text, is the path as written; anything else is invalid.
std::expected<std::optional<std::filesystem::path>, SavedStateFailure> decode_path(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  const json::Value* text = &value;
  // An object must carry a text: {"path": null} is invalid here, while a bare null means no path.
  if (value.is_object()) {
    text = value.as_object().find("path");
    if (text == nullptr) return std::unexpected(SavedStateFailure::invalid);
  }
  if (!text->is_string() || veltrix::platform::is_blank(text->as_string())) {
    return std::unexpected(SavedStateFailure::invalid);
  }
  return std::filesystem::path(text->as_string());
}

// The recorded selection still is the one the caller read: both absent, or the same
// path, pending flag and identity.
bool same_selection(const std::optional<SavedSelection>& a, const std::optional<SavedSelection>& b) {
  if (!a || !b) return !a && !b;
  // Identities are compared as optionals, so a record that gained an identity since it was read no
  // longer matches one without.
  return a->pending == b->pending && same_path(a->path, b->path) && a->identity == b->identity;
}

}  // namespace

std::string_view display_text(const SelectionError& error) {
  // One overload per alternative and no catch-all, so a new kind of error does not compile until
  // it has a text.
  struct Text {
    std::string_view operator()(const selection_error::Record&) const { return kNeedsRecovery; }
    std::string_view operator()(const selection_error::CloneUnavailable&) const { return kCloneUnavailable; }
    std::string_view operator()(const selection_error::CloneChanged&) const { return kCloneChanged; }
    std::string_view operator()(const selection_error::SelectionChanged&) const { return kSelectionChanged; }
    std::string_view operator()(const selection_error::ActivationPending&) const {
      return "The selected repository still needs activation";
    }
    std::string_view operator()(const selection_error::Storage&) const {
      return "Could not preserve the clone identity";
    }
  };
  return std::visit(Text{}, error);
}

// For a record error this gives the specific cause, where display_text says only that recovery is
// needed.
std::string_view reason_text(const SelectionError& error) {
  if (const auto* record = std::get_if<selection_error::Record>(&error)) {
    return saved_state::failure_message(record->kind);
  }
  return display_text(error);
}

std::string debug_text(const SelectionError& error) {
  struct Name {
    std::string operator()(const selection_error::Record& record) const {
      switch (record.kind) {
        case SavedStateFailure::unreadable: return "Record(Unreadable)";
        case SavedStateFailure::invalid: return "Record(Invalid)";
        case SavedStateFailure::unsupported_version: return "Record(Incompatible)";
      }
      std::unreachable();
    }
    std::string operator()(const selection_error::CloneUnavailable&) const { return "CloneUnavailable"; }
    std::string operator()(const selection_error::CloneChanged&) const { return "CloneChanged"; }
    std::string operator()(const selection_error::SelectionChanged&) const { return "SelectionChanged"; }
    std::string operator()(const selection_error::ActivationPending&) const { return "ActivationPending"; }
    std::string operator()(const selection_error::Storage&) const { return "Storage"; }
  };
  return std::visit(Name{}, error);
}

std::string_view display_text(CloneCheck check) {
  switch (check) {
    case CloneCheck::same: return {};
    case CloneCheck::unavailable: return kCloneUnavailable;
    case CloneCheck::changed: return kCloneChanged;
  }
  std::unreachable();
}

std::optional<SelectionError> check_error(CloneCheck check) {
  switch (check) {
    case CloneCheck::same: return std::nullopt;
    case CloneCheck::unavailable: return selection_error::CloneUnavailable{};
    case CloneCheck::changed: return selection_error::CloneChanged{};
  }
  std::unreachable();
}

CloneCheck SavedSelection::check_identity() const {
  // A selection saved with only a path has nothing to compare, so it passes without touching the
  // disk; same does not show here that the folder exists.
  if (!identity) return CloneCheck::same;
  return compare_clone_identity(BoundClone{path, *identity});
}

std::expected<CloneIdentity, std::string> inspect_clone(const std::filesystem::path& path) {
  const std::filesystem::path git = path / ".git";
  auto root = veltrix_lib::fs::identity::directory_identity(path);
  if (!root) return std::unexpected(root.error());
  auto git_first = veltrix_lib::fs::identity::directory_identity(git);
  if (!git_first) return std::unexpected(git_first.error());
  // Four reads in the order root, `.git`, root, `.git`. Were the folder swapped after the first
  // read, the pair would mix the old root with the new `.git`; the second root read then differs
  // and the inspection fails.
  auto root_again = veltrix_lib::fs::identity::directory_identity(path);
  if (!root_again) return std::unexpected(root_again.error());
  auto git_again = veltrix_lib::fs::identity::directory_identity(git);
  if (!git_again) return std::unexpected(git_again.error());
  if (*root_again != *root || *git_again != *git_first) {
    return std::unexpected("The clone changed during inspection");
  }
  // The 1 is the format that read_clone_identity accepts; changing one without the other makes
  // newly saved selections unreadable.
  return CloneIdentity{1, *root, *git_first};
}

std::expected<BoundClone, SelectionError> identify_clone(const std::filesystem::path& path) {
  auto identity = inspect_clone(path);
  if (!identity) return std::unexpected(selection_error::CloneUnavailable{});
  return BoundClone{path, *identity};
}

CloneCheck compare_clone_identity(const BoundClone& clone) {
  auto identity = inspect_clone(clone.path);
  // A clone that changes while being inspected lands here too; changed is reported only for a
  // steady identity that differs.
  if (!identity) return CloneCheck::unavailable;
  return *identity == clone.identity ? CloneCheck::same : CloneCheck::changed;
}

std::expected<std::optional<SavedSelection>, SavedStateFailure> read_clone_identity(
    const std::optional<saved_state::StoreObject>& document) {
  if (!document) return std::nullopt;
  const json::Value* schema = document->find("clone_schema_version");
  const json::Value* identity_value = document->find("clone_identity");
  // The schema number and the identity come together or not at all. With neither, a bare path is
  // still a valid selection, one without identity.
  if (schema != nullptr) {
    if (!is_unsigned(*schema)) return std::unexpected(SavedStateFailure::invalid);
    // A number such as 3 is an unsupported version, while "1" as text or -1 is invalid, so a
    // well-formed but unknown format is told apart from damage.
    if (schema->as_u64() != 1 && schema->as_u64() != 2) return std::unexpected(SavedStateFailure::unsupported_version);
    if (identity_value == nullptr) return std::unexpected(SavedStateFailure::invalid);
  } else if (identity_value != nullptr) {
    return std::unexpected(SavedStateFailure::invalid);
  }

  const json::Value* path_value = document->find("path");
  if (path_value == nullptr) return std::unexpected(SavedStateFailure::invalid);
  auto path = decode_path(*path_value);
  if (!path) return std::unexpected(path.error());

  std::optional<CloneIdentity> identity;
  if (identity_value != nullptr) {
    // Looked at before decoding, so that version 2 is reported as unsupported and not as a failed
    // decode. An identity written as an array ends here as invalid, although the decoder could
    // read it.
    const json::Value* version = identity_value->is_object() ? identity_value->as_object().find("version") : nullptr;
    if (version == nullptr || !is_unsigned(*version)) return std::unexpected(SavedStateFailure::invalid);
    if (version->as_u64() != 1) return std::unexpected(SavedStateFailure::unsupported_version);
    auto decoded = veltrix::record::decode<CloneIdentity>(*identity_value);
    if (!decoded) return std::unexpected(SavedStateFailure::invalid);
    if (!*path) return std::unexpected(SavedStateFailure::invalid);
    identity = std::move(*decoded);
  }

  // A null path without identity means nothing is selected. A replacement journal next to it would
  // have no selection to belong to, hence invalid.
  if (!identity && !*path) {
    if (document->contains("replacement")) return std::unexpected(SavedStateFailure::invalid);
    return std::nullopt;
  }

  // The path is set here: the identity branch refused a missing one, and the block above returned
  // when both were absent. pending starts false because the journal is read against the selection
  // first.
  SavedSelection selection{std::move(**path), std::move(identity), false};
  auto journal = switching::read_replacement(*document, selection);
  if (!journal) return std::unexpected(journal.error());
  selection.pending = *journal && (*journal)->status == switching::Status::pending;
  return selection;
}

std::expected<std::optional<SavedSelection>, SelectionError> read_saved_selection(const std::filesystem::path& file,
                                                                                 bool allow_pending) {
  auto read = saved_state::read_saved_state_object(file);
  if (!read) return std::unexpected(selection_error::Record{read.error()});
  auto selection = read_clone_identity(*read);
  if (!selection) return std::unexpected(selection_error::Record{selection.error()});
  if (!allow_pending && *selection && (*selection)->pending) {
    return std::unexpected(selection_error::ActivationPending{});
  }
  return std::move(*selection);
}

std::expected<void, std::string> require_saved_selection(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder) {
  // Pending selections are accepted. An unreadable record, no selection and another folder share
  // one text; only a failed identity check gets its own.
  auto selection = read_saved_selection(file, true);
  if (!selection || !*selection || !same_path((*selection)->path, folder)) {
    return std::unexpected(std::string(kRestoreSelection));
  }
  const CloneCheck check = (*selection)->check_identity();
  if (check != CloneCheck::same) return std::unexpected(std::string(display_text(check)));
  return {};
}

std::expected<void, std::string> write_selection(const std::filesystem::path& file,
                                                 const std::optional<SavedSelection>& expected,
                                                 const BoundClone& fresh) {
  // The checks run inside the update, on the content about to be replaced, so a selection recorded
  // since the caller's read stops the write instead of being overwritten.
  return saved_state::update_saved_state(
      file,
      [&](std::optional<saved_state::StoreObject> current) -> std::expected<saved_state::StoreObject, std::string> {
        auto recorded = read_clone_identity(current);
        if (!recorded) return std::unexpected(std::string(kNeedsRecovery));
        if (!same_selection(*recorded, expected)) return std::unexpected(std::string(kSelectionChanged));
        const CloneCheck check = compare_clone_identity(fresh);
        if (check != CloneCheck::same) return std::unexpected(std::string(display_text(check)));
        // A file name on POSIX may hold almost any bytes, but JSON text must be Unicode.
        if (!veltrix::platform::is_valid_utf8(fresh.path.native())) {
          return std::unexpected(std::string("Could not encode data path"));
        }
        // Starts from the current object so that members other than the three set below survive.
        saved_state::StoreObject next = current ? std::move(*current) : saved_state::StoreObject{};
        // Schema 1 even for a first selection: schema 2 promises a journal, and a file
        // that breaks that promise reads as invalid at the next start.
        next.insert_or_assign("clone_schema_version", json::Value::from_u64(1));
        next.insert_or_assign("path", json::Value(fresh.path.native()));
        next.insert_or_assign("clone_identity", veltrix::record::to_value(fresh.identity));
        return next;
      });
}

// Binds the folder to its identity once. A pending switch or another folder is an error; a record
// with an identity is only verified and returned; a bare path or an absent selection gets an
// identity and is written.
std::expected<BoundClone, SelectionError> save_first_selection(const std::filesystem::path& file,
                                                               const std::filesystem::path& folder) {
  auto recorded = read_saved_selection(file, false);
  if (!recorded) return std::unexpected(recorded.error());
  const std::optional<SavedSelection>& record = *recorded;
  if (record && !same_path(record->path, folder)) return std::unexpected(selection_error::SelectionChanged{});
  if (record && record->identity) {
    if (auto failed = check_error(record->check_identity())) return std::unexpected(*failed);
    return BoundClone{record->path, *record->identity};
  }

  auto fresh = identify_clone(folder);
  if (!fresh) return std::unexpected(fresh.error());
  // Whatever stops the write, including a selection changed meanwhile, is reported as Storage.
  if (!write_selection(file, record, *fresh)) return std::unexpected(selection_error::Storage{});
  // By now the file holds the selection; a failure here reports a folder replaced around the write
  // but leaves the record.
  if (auto failed = check_error(compare_clone_identity(*fresh))) return std::unexpected(*failed);
  return std::move(*fresh);
}

std::expected<git::RepoOrigin, std::string> parse_clone_origin(std::string_view url) {
  const auto unsupported = [] { return std::unexpected(std::string("The repository remote is unsupported")); };
  std::size_t position = 0;
  while (position < url.size()) {
    const std::optional<char32_t> scalar = veltrix::platform::next_scalar(url, position);
    if (!scalar) return unsupported();
    // Refuses control characters, from ASCII, DEL and the range U+0080 to U+009F: a newline (0x0A)
    // or U+0085 ends the check, while a space (0x20) passes on to recognise_origin.
    if (*scalar < 0x20 || (*scalar >= 0x7F && *scalar <= 0x9F)) return unsupported();
  }
  if (url.find_first_of("#?") != std::string_view::npos) return unsupported();
  auto origin = git::recognise_origin(url);
  if (!origin) return unsupported();
  return std::move(*origin);
}

std::expected<std::string, std::string> read_git_text(const git::GitRunner& git,
                                                      const std::filesystem::path& folder,
                                                      std::vector<std::string> arguments) {
  auto output = git::run_git(git, folder, std::move(arguments));
  // A run that did not finish, a failing exit, non-UTF-8 and blank output all give one text, so
  // success means a non-empty answer. Trimming then removes the newline git prints at the end.
  if (!output || !output->status.success() || !veltrix::platform::is_valid_utf8(output->stdout_bytes) ||
      veltrix::platform::is_blank(output->stdout_bytes)) {
    return std::unexpected(std::string("Could not inspect the local repository"));
  }
  return std::string(veltrix::platform::trim_white_space(output->stdout_bytes));
}

bool candidate_present(const std::filesystem::path& path) {
  std::error_code contexts_unreadable;
  std::error_code git_unreadable;
  // The error_code forms make an unreadable path count as no folder, where the plain ones would
  // throw.
  return std::filesystem::is_directory(path / "contexts", contexts_unreadable) &&
         std::filesystem::is_directory(path / ".git", git_unreadable);
}

std::expected<Candidate, std::string> inspect_candidate(const git::GitRunner& git,
                                                        const std::filesystem::path& folder) {
  const auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) return fail("The selected folder is unavailable");
  if (!candidate_present(canonical)) {
    return fail("Choose an existing data clone with contexts and a .git directory");
  }
  // Taken before the git questions and compared after the last one, so that a clone replaced in
  // between is refused.
  auto identity = inspect_clone(canonical);
  if (!identity) return fail("Could not identify the selected clone");
  auto top = read_git_text(git, canonical, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::move(top.error()));
  const std::filesystem::path top_canonical = std::filesystem::canonical(*top, error);
  // Git searches parent folders for a repository. With an unusable `.git` in /data/sub it could
  // answer /data, which differs from the chosen folder and is refused.
  if (error || !same_path(top_canonical, canonical)) return fail("Choose the root of an existing data clone");
  auto origin_url = read_git_text(git, canonical, {"remote", "get-url", "origin"});
  if (!origin_url) return std::unexpected(std::move(origin_url.error()));
  auto origin = parse_clone_origin(*origin_url);
  if (!origin) return std::unexpected(std::move(origin.error()));
  // Exit 1: the clone does not know the remote's default branch, which passes.
  auto head = git::run_git(git, canonical, {"symbolic-ref", "-q", "refs/remotes/origin/HEAD"});
  if (!head || head->status.signal != 0 || (head->status.code != 0 && head->status.code != 1)) {
    return fail("Could not inspect the local default branch");
  }
  // Only exit 0 has a name to judge: "refs/remotes/origin/main" and a newline passes after
  // trimming, "refs/remotes/origin/master" is refused.
  if (head->status.code == 0 && (!veltrix::platform::is_valid_utf8(head->stdout_bytes) ||
                                 veltrix::platform::trim_white_space(head->stdout_bytes) != "refs/remotes/origin/main")) {
    return fail("The data repository must use main as its default branch");
  }
  if (auto failed = check_error(compare_clone_identity(BoundClone{canonical, *identity}))) {
    return fail(display_text(*failed));
  }
  return Candidate{canonical, *identity, std::move(*origin_url), std::move(*origin)};
}

std::expected<void, CloneCheck> MountedClone::set(BoundClone clone) {
  // Inspected before the lock is taken, so slow file reads do not hold up other users of the slot;
  // on failure the clone mounted before stays.
  const CloneCheck check = compare_clone_identity(clone);
  if (check != CloneCheck::same) return std::unexpected(check);
  auto slot = slot_.lock();
  if (!slot) return std::unexpected(CloneCheck::unavailable);
  **slot = std::move(clone);
  return {};
}

CloneCheck MountedClone::check() {
  auto slot = slot_.lock();
  if (!slot) return CloneCheck::unavailable;
  // A reference into the slot, valid only while the lock is held, so this check reads the disk
  // under the lock. An empty slot answers same, which is no proof of a mounted clone.
  const std::optional<BoundClone>& mounted = **slot;
  if (!mounted) return CloneCheck::same;
  return compare_clone_identity(*mounted);
}

std::expected<std::optional<BoundClone>, CloneCheck> MountedClone::verified_clone() {
  // Copied under the lock and inspected after its release; a later set cannot alter what the
  // caller gets. No value means nothing is mounted, an error that the check failed.
  std::optional<BoundClone> copy;
  {
    auto slot = slot_.lock();
    if (!slot) return std::unexpected(CloneCheck::unavailable);
    copy = **slot;
  }
  if (!copy) return std::nullopt;
  const CloneCheck check = compare_clone_identity(*copy);
  if (check != CloneCheck::same) return std::unexpected(check);
  return copy;
}

bool MountedClone::records(const BoundClone& clone) {
  auto slot = slot_.lock();
  // Compares recorded values without touching the disk. The three stars pass the lock result, the
  // guard and the optional; a failed lock or an empty slot gives false.
  return slot && **slot && ***slot == clone;
}

}  // namespace veltrix_lib::data_folder::selection
