/*
 * Converts the categories registry between its file under the data root and flat rows that each
 * name their kind, and works out whether the file may be pushed. Loading flattens the parsed
 * registry in kind-table order; saving regroups the rows by kind, restores from the previous
 * registry what rows don't carry, and passes validation and writing to the guarded save as
 * callbacks. The two wrappers lock the workspace and pass its root to the plain functions, which
 * take no lock themselves. The push operation is built from the file status, which includes the
 * blocked check.
 */
#include "app/side_files/categories.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "app/side_files/files.hpp"
#include "app/side_files/status.hpp"

namespace veltrix_lib::commands::categories {
namespace {

using ipc::dto::ArtifactKindDto;
using veltrix::categories::CategoriesRegistry;
using veltrix::categories::CategoryEntry;
using veltrix::categories::kCategoryKinds;

// The kinds in `kCategoryKinds` order.
constexpr std::string_view kPushRefusal =
    "The categories registry has conflict markers or does not validate — resolve it before pushing.";

// Position i must name the same kind as `kCategoryKinds[i]`: flattening reads a list by the name
// at i and labels its rows with the value at i. With two entries swapped here, rows loaded from
// one kind would be saved under another.
constexpr std::array<ArtifactKindDto, 8> kKinds{ArtifactKindDto::Content, ArtifactKindDto::Prompt,
                                                ArtifactKindDto::Flow,    ArtifactKindDto::Context,
                                                ArtifactKindDto::Skill,   ArtifactKindDto::Command,
                                                ArtifactKindDto::Agent,   ArtifactKindDto::Memory};

// The reverse of the `kKinds` lookup, with the same indices written out, so a new or reordered
// kind has to be changed in both places.
std::string_view kind_name(ArtifactKindDto kind) {
  switch (kind) {
    case ArtifactKindDto::Content: return kCategoryKinds[0];
    case ArtifactKindDto::Prompt: return kCategoryKinds[1];
    case ArtifactKindDto::Flow: return kCategoryKinds[2];
    case ArtifactKindDto::Context: return kCategoryKinds[3];
    case ArtifactKindDto::Skill: return kCategoryKinds[4];
    case ArtifactKindDto::Command: return kCategoryKinds[5];
    case ArtifactKindDto::Agent: return kCategoryKinds[6];
    case ArtifactKindDto::Memory: return kCategoryKinds[7];
  }
  // Reaching this point is undefined behaviour, so `kind` must be one of the enumerators above; a
  // number cast to the enum needs checking beforehand.
  std::unreachable();
}

// Every kind has its list; a miss is a fault of the kind table.
std::vector<CategoryEntry>& kind_list(CategoriesRegistry& registry, std::string_view kind) {
  auto* list = registry.kind_entries_mut(kind);
  if (!list) throw std::logic_error("CATEGORY_KINDS is closed");
  return *list;
}

const std::vector<CategoryEntry>& kind_list(const CategoriesRegistry& registry, std::string_view kind) {
  const auto* list = registry.kind_entries(kind);
  if (!list) throw std::logic_error("CATEGORY_KINDS is closed");
  return *list;
}

// Builds the registry to save from the rows alone, so an entry missing from `entries` is dropped.
// Rows have no `extra`, which is therefore copied from `previous`, matched by kind and key. If the
// old registry has "a" under Prompt, a Prompt row "a" keeps its `extra`, while a Flow row "a" or a
// renamed key starts with an empty one.
CategoriesRegistry rebuilt(const std::vector<CategoryEntryDto>& entries,
                           const std::optional<CategoriesRegistry>& previous) {
  CategoriesRegistry registry;
  if (previous) registry.extra = previous->extra;
  for (const CategoryEntryDto& row : entries) {
    const std::string_view kind = kind_name(row.kind);
    CategoryEntry entry{row.key, row.label, row.description, row.draft, {}};
    if (previous) {
      for (const CategoryEntry& before : kind_list(*previous, kind)) {
        if (before.key == row.key) {
          entry.extra = before.extra;
          break;
        }
      }
    }
    // Appending keeps the row order within a kind, and duplicate keys are all kept at this stage.
    kind_list(registry, kind).push_back(std::move(entry));
  }
  return registry;
}

}  // namespace

// Rows come out grouped by kind and in registry order within each: two Content entries and one
// Flow entry give Content, Content, Flow. Both `extra` levels are left out, which is why `rebuilt`
// needs the previous registry.
std::vector<CategoryEntryDto> category_entry_dtos(const CategoriesRegistry& registry) {
  std::vector<CategoryEntryDto> rows;
  for (std::size_t i = 0; i < kCategoryKinds.size(); ++i) {
    for (const CategoryEntry& entry : kind_list(registry, kCategoryKinds[i])) {
      rows.push_back(CategoryEntryDto{kKinds[i], entry.key, entry.label, entry.description, entry.draft});
    }
  }
  return rows;
}

std::string registry_error_text(const veltrix::parser::FrontmatterError& error) { return error.message(); }

std::expected<CategoriesDto, std::string> load_categories_registry(const std::filesystem::path& data_root) {
  auto read = side_files::read_side_file<CategoryEntryDto>(
      data_root, veltrix::categories::kFileName, veltrix::categories::parse_categories_registry,
      [](const CategoriesRegistry& registry) { return category_entry_dtos(registry); });
  // Only a failed read ends as an error; a parse error travels inside the successful result beside
  // the entries.
  if (!read) return std::unexpected(std::move(read.error()));
  return CategoriesDto{std::move(read->entries), read->exists, std::move(read->parse_error), std::move(read->hash)};
}

std::expected<SaveCategoriesOutcome, std::string> save_categories_registry_impl(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<CategoryEntryDto>& entries, const std::optional<std::string>& expected_hash) {
  const std::string_view name = veltrix::categories::kFileName;
  auto outcome = side_files::guarded_save<CategoriesRegistry>(
      data_root, name, expected_hash, veltrix::categories::parse_categories_registry,
      [&](const std::optional<CategoriesRegistry>& previous) { return rebuilt(entries, previous); },
      veltrix::categories::validate_registry,
      [&](const CategoriesRegistry& registry) -> std::expected<side_files::Saved, std::string> {
        auto text = veltrix::categories::write_categories_registry(registry);
        if (!text) return std::unexpected(registry_error_text(text.error()));
        return side_files::write_side_file(data_root, name, self_writes, *text);
      });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return side_files::to_outcome_record<SaveCategoriesOutcome>(std::move(*outcome));
}

std::expected<CategoriesDto, std::string> categories_registry_wrapper(repository_access::RepositoryGuard,
                                                                      lib::State<ManagedWorkspace> workspace) {
  // `held` lives until the return, so the workspace stays locked during the whole file read and
  // not just while its root is fetched.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return load_categories_registry((*held)->root());
}

std::expected<SaveCategoriesOutcome, std::string> save_categories_registry_wrapper(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<CategoryEntryDto> entries,
    std::optional<std::string> expected_hash) {
  // The lock spans the entire save, from comparing the hash to writing the file.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return save_categories_registry_impl((*held)->root(), *self_writes, entries, expected_hash);
}

bool registry_push_blocked(const std::filesystem::path& data_root) {
  return root_sidecar_push_blocked(data_root, veltrix::categories::kFileName, [](std::string_view text) {
    auto registry = veltrix::categories::parse_categories_registry(text);
    // The parse result is tested first because it may be dereferenced only on success; after that,
    // a single validation finding is enough to block.
    return !registry || !veltrix::categories::validate_registry(*registry).empty();
  });
}

std::expected<CategoriesRegistryStatusDto, std::string> categories_file_status(const git::GitRunner& git,
                                                   const std::filesystem::path& data_root,
                                                   std::optional<std::uint32_t> in_pr) {
  return root_sidecar_status(git, data_root, veltrix::categories::kFileName, in_pr,
                             registry_push_blocked(data_root));
}

std::expected<PushOperation, std::string> registry_push_op(const git::GitRunner& git,
                                                                          const std::filesystem::path& data_root) {
  // The status result is passed on unopened, so a failed status also reaches `push_operation`; no
  // pull request number is given here.
  return push_operation(categories_file_status(git, data_root, std::nullopt), kPushRefusal);
}

}  // namespace veltrix_lib::commands::categories
