/*
 * Builds the local records of a finished update on top of the creation's code: the attribution
 * call differs by its `DeletedEntry::Removed` argument, and the summary is assembled from the
 * cached one plus the pushed files.
 */
#include "app/pr/update/records.hpp"

namespace veltrix_lib::pr::update {

std::expected<void, std::string> record_updated_files(lib::App& app, const git::GitRunner& git,
                                                      std::uint32_t number,
                                                      const std::vector<create::PushedFile>& pushed,
                                                      const std::filesystem::path& data_root) {
  return create::record_pushed_files(app, git, number, pushed, data_root, create::DeletedEntry::Removed);
}

ipc::dto::pr::PrSummaryDto updated_pr_summary(const ipc::dto::pr::PrSummaryDto& cached, std::uint32_t number,
                                              const std::vector<create::PushedFile>& pushed) {
  // Starts from an empty summary instead of a copy of `cached`, so no old rows slip in; a field
  // not copied here keeps its default.
  ipc::dto::pr::PrSummaryDto summary;
  summary.number = number;
  summary.title = cached.title;
  summary.body = cached.body;
  summary.branch = cached.branch;
  summary.created_at = cached.created_at;
  summary.html_url = cached.html_url;
  summary.state = ipc::dto::pr::PrStateDto::Open;
  create::add_pushed_rows(summary, pushed);
  return summary;
}

}  // namespace veltrix_lib::pr::update
