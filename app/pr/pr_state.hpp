#pragma once
// The pull-request state file: for every data file that takes part in a pull request,
// which one carries it, what was last pushed and whether it conflicts, under "state".
// The profile's "pr-state.json" holds it until an account is bound; then a file of one
// clone, repository and account ("pr-attribution-v1-…", checked against its "scope")
// does. The publication record lives in the same file (app/pr/publication.hpp). Every
// change is one store transaction; a failure leaves the file as it was.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/file_pr_state.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::pr::attribution_scope {
struct Scope;  // app/pr/attribution_scope.hpp
}

namespace veltrix_lib::pr::pr_state {

inline constexpr std::string_view kStateKey = "state";

struct PrState {
  FilePrStates files;
  friend bool operator==(const PrState&, const PrState&) = default;

  // {"files":{path:{"conflict","last_pushed_sha","pending_pr"}}}.
  veltrix::json::Value to_value() const;
};

// The attribution-scope check of `path`, then "state" of `store`: none gives the empty
// state; an object without "state" "Saved state is missing a required record"; one that
// does not decode "Saved state is invalid; its original file was preserved".
std::expected<PrState, std::string> checked_pr_state(const std::filesystem::path& path,
                                                     const std::optional<saved_state::StoreObject>& store);

// Reads the file at `path` without a lock: the store's texts, then `checked_pr_state`.
// No file is the empty state, except a "pr-attribution-v1-" path: "Saved PR identity is
// missing".
std::expected<PrState, std::string> load_pr_state(const std::filesystem::path& path);

// Replaces "state" with `state` in one transaction after the same checks as a load;
// every other member ("publication", "scope") stays. An absent unscoped file is
// created.
std::expected<void, std::string> save_pr_state(const std::filesystem::path& path, const PrState& state);

// Creates the attribution-scoped file at `path` with `scope` and `initial`, in one
// transaction; a file that another writer created meanwhile is checked and kept as it
// is, and its state answered in place of `initial`. Fails with the texts of a load.
std::expected<PrState, std::string> create_scoped_pr_state(const std::filesystem::path& path,
                                                           const attribution_scope::Scope& scope,
                                                           const PrState& initial);

}  // namespace veltrix_lib::pr::pr_state
