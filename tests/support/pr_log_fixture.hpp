#pragma once
// The pull-request log of edge rows: one stored row per form the read-back must take
// or refuse. A row's `at` starts with "keep " or "drop "; a kept row's
// `context_summary` is the compact text its event reads back as.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::testing {

std::filesystem::path pr_log_edge_rows();

// The `at` of every row of `document` marked "keep ", in file order.
std::vector<std::string> kept_row_labels(std::string_view document);

}  // namespace veltrix::testing
