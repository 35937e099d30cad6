#pragma once
// What an update records locally once its commits reached the branch: the pushed files'
// attribution, and the summary of the updated pull request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/attribution.hpp"

namespace veltrix_lib::pr::update {

// `create::persist_pr_attribution`, except that a deleted path loses its entry: every
// write but a deletion (and each deleted legacy memory's twin) is attributed to
// `number`; every deletion marks the attribution unreconciled. Saved from a copy and
// installed only once saved. Fails with the creation's texts, the runtime's entries then
// unchanged.
std::expected<void, std::string> record_updated_files(lib::App& app, const git::GitRunner& git,
                                                      std::uint32_t number,
                                                      const std::vector<create::PushedFile>& pushed,
                                                      const std::filesystem::path& data_root);

// `cached` with state open and only the rows of `pushed` (the creation's row rule).
ipc::dto::pr::PrSummaryDto updated_pr_summary(const ipc::dto::pr::PrSummaryDto& cached, std::uint32_t number,
                                              const std::vector<create::PushedFile>& pushed);

}  // namespace veltrix_lib::pr::update
