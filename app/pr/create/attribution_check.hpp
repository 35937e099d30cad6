#pragma once
// Whether the paths a publication would write may be published now: the ones still
// waiting for the user's choice of pull request, the ones another pull request already
// tracks, and whether the runtime's attribution is reconciled at all.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/change_set.hpp"

namespace veltrix_lib::pr::create {

struct AttributionCheck {
  std::vector<std::string> ambiguous;  // sorted, each once
  std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> tracked;  // in path order, each path once
  bool refresh_required = false;  // the runtime's attribution is not reconciled
};

// Under the runtime's lock, bucket by bucket: each operation's path, then each rename's
// old and new path. A path among the runtime's attribution choices is ambiguous; a path
// whose per-file state names a pending pull request other than `own_pr` is tracked
// with that number. Fails with "PR state unavailable" for an unplaced or poisoned
// runtime. A creation passes no `own_pr`; an update passes the number it updates.
std::expected<AttributionCheck, std::string> check_attribution(lib::App& app, const std::vector<BucketChanges>& buckets,
                                                               std::optional<std::uint32_t> own_pr = std::nullopt);

}  // namespace veltrix_lib::pr::create
