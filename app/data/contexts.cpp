#include "app/data/contexts.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "core/model/artifact_id.hpp"
#include "core/parser/context_values.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::data_folder {
namespace {

// Whether the entry is a folder itself (a link is not); the errno when it cannot be read.
std::expected<bool, int> is_real_folder(DIR* listing, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  if (::fstatat(::dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return S_ISDIR(status.st_mode);
}

// Why a listing stopped: the folder or entry that could not be read, and the errno.
struct Unlisted {
  ContextListingFailure kind;
  std::filesystem::path path;
  int code;
};

// The slugs; with `strict`, an entry that cannot be read fails the listing instead of
// being skipped.
std::expected<std::vector<std::string>, Unlisted> list_slugs(const std::filesystem::path& root, bool strict) {
  const std::filesystem::path folder = root / "contexts";
  auto unlisted = [&](const std::filesystem::path& path, int code) {
    return std::unexpected(Unlisted{ContextListingFailure::folder, path, code});
  };
  auto root_folder = veltrix::platform::open_folder(root);
  if (!root_folder) return unlisted(root, root_folder.error().code);
  auto contexts = veltrix::platform::open_beneath(root_folder->get(), "contexts", O_RDONLY | O_DIRECTORY);
  if (!contexts) return unlisted(folder, contexts.error().code);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(contexts->get()), ::closedir);
  if (!listing) return unlisted(folder, errno);
  contexts->release();  // the listing owns the descriptor now
  std::vector<std::string> slugs;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0 && strict) return std::unexpected(Unlisted{ContextListingFailure::entry, folder, errno});
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == "global") continue;
    if (!veltrix::platform::is_valid_utf8(name)) continue;
    const std::expected<bool, int> real_folder = is_real_folder(listing.get(), *entry);
    if (!real_folder && strict) {
      return std::unexpected(Unlisted{ContextListingFailure::entry, folder / name, real_folder.error()});
    }
    if (real_folder && *real_folder) slugs.emplace_back(name);
  }
  std::ranges::sort(slugs);
  return slugs;
}

}  // namespace

std::vector<std::string> named_context_slugs(const std::filesystem::path& root) {
  auto slugs = list_slugs(root, false);
  if (!slugs) return {};  // none, as documented: these callers only show or sync what they find
  return std::move(*slugs);
}

std::expected<std::vector<std::string>, ContextListingFailure> list_named_context_slugs(
    const std::filesystem::path& root) {
  auto slugs = list_slugs(root, true);
  if (!slugs) return std::unexpected(slugs.error().kind);
  return std::move(*slugs);
}

std::expected<std::vector<std::string>, std::string> read_named_context_slugs(const std::filesystem::path& root) {
  if (root.empty()) return std::vector<std::string>{};  // no data folder mounted
  auto slugs = list_slugs(root, true);
  if (slugs) return std::move(*slugs);
  const Unlisted& unlisted = slugs.error();
  // A data folder without contexts has none; the root itself missing is no such folder.
  if (unlisted.code == ENOENT && unlisted.path == root / "contexts") return std::vector<std::string>{};
  return std::unexpected("read " + unlisted.path.string() + ": " + commands::data_files::error_text(unlisted.code));
}

std::string context_title(const std::filesystem::path& root, std::string_view slug) {
  if (root.empty() || !veltrix::model::is_single_path_component(slug)) return std::string(slug);
  auto bytes = commands::data_files::read(root, "contexts/" + std::string(slug) + "/values.yaml");
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return std::string(slug);
  auto context = veltrix::parser::parse_context_values(*bytes);
  if (!context || veltrix::platform::is_blank(context->title)) return std::string(slug);
  return context->title;
}

std::string context_title(const veltrix::resolve::Corpus& loaded, std::string_view slug) {
  const veltrix::model::Context* context = loaded.context(slug);
  if (context == nullptr || veltrix::platform::is_blank(context->title)) return std::string(slug);
  return context->title;
}

}  // namespace veltrix_lib::data_folder
