#pragma once
// The pull-request runtime, as far as the artifact commands, set-up and activation need
// it so far: where its saved files lie, the per-file pull-request state read from
// `pr-state.json` (keyed by the file's data-relative path written with "/"), the
// rename-ledger fields, the poller's started flag and wake-up signal, the in-flight
// write gate, the session state and the session generation. Application-managed behind one mutex
// ("PrRuntime lock poisoned"), placed once by set-up and never replaced; the
// pull-request session fills it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/sync/runtime.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::pr {

// The pull-request state of one file.
struct FilePrState {
  std::optional<std::uint32_t> pending_pr;     // the open pull request that carries it
  std::optional<std::string> last_pushed_sha;  // content hash of what was last pushed
  bool conflict = false;                       // conflicts with upstream main
  friend bool operator==(const FilePrState&, const FilePrState&) = default;
};

using FilePrStates = std::map<std::string, FilePrState>;

using rename_ledger::RenameEntry;
using rename_ledger::RenameLedger;

// Two locks that every pull-request creation, update, pull and background read holds
// while it runs, shared by reference count so that holders keep them past the runtime
// mutex.
struct InFlightWriteGate {
  std::shared_ptr<std::mutex> write = std::make_shared<std::mutex>();
  std::shared_ptr<std::mutex> read = std::make_shared<std::mutex>();
};

// Both locks of the gate, held until dropped (on the thread that took them).
struct InFlightWriteGuards {
  std::unique_lock<std::mutex> write;
  std::unique_lock<std::mutex> read;
};

// Both guards without waiting, or none while either lock is held.
std::optional<InFlightWriteGuards> try_hold_in_flight_write(const InFlightWriteGate& gate);

// The hosting session bound to the mounted clone, behind its own mutex ("Session state
// unavailable"); the session work fills it.
struct SessionState {
  std::optional<std::filesystem::path> bound_clone;  // the clone the session belongs to
  std::optional<std::string> bound_identity;         // the signed-in account
  bool signed_out = false;
};

using ManagedSession = veltrix::platform::Guarded<SessionState>;

struct PrRuntime {
  std::filesystem::path session_path;  // "repository-session.json" beside `state_path`
  std::filesystem::path state_path;    // pr-state.json in use
  std::filesystem::path log_path;      // pr-log.json
  std::filesystem::path ledger_path;   // the rename ledger in use
  // The profile-level paths from which binding a clone derives the clone-scoped ones.
  std::filesystem::path scope_state_path;
  std::filesystem::path scope_ledger_path;
  FilePrStates files;
  RenameLedger rename_ledger;  // the in-memory copy of the ledger
  bool session_loaded = false;  // a data clone is bound to the session
  bool poller_started = false;
  // The poller's wake-up signal; a wake-up given while it does not wait is kept for its
  // next wait, and several collapse into one. The window's focus handler raises it.
  std::shared_ptr<sync::PollWake> poll_notify = std::make_shared<sync::PollWake>();
  InFlightWriteGate in_flight;
  std::shared_ptr<ManagedSession> session = std::make_shared<ManagedSession>();
  // Advanced by every data-folder switch; session work started under an earlier value
  // gives up.
  std::uint64_t session_generation = 0;
  // The GitHub REST base; empty means GitHub's own (`client::rest_base`).
  std::string api_base;
};

// The runtime of a fresh start: the three profile files, "repository-session.json" in
// the folder of `state_path`, everything else empty, cleared or new. Never fails.
PrRuntime build_pr_runtime(std::filesystem::path state_path, std::filesystem::path log_path,
                           std::filesystem::path ledger_path);

using ManagedPrRuntime = veltrix::platform::Guarded<PrRuntime>;

inline constexpr std::string_view kPrRuntimePoisoned = "PrRuntime lock poisoned";

}  // namespace veltrix_lib::pr

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<pr::ManagedPrRuntime> = "prRuntime";
}
