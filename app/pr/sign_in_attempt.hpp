#pragma once
// One Azure DevOps sign-in attempt, shared by reference count between the runtime's
// slot, the command that continues it and its completion task. Also the probe record
// of the session probe's Azure DevOps path.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/git/origin.hpp"

namespace veltrix_lib::pr {

struct SignInAttempt {
  enum class Resolution : std::uint8_t { open, cancelled, completed };
  std::string id;                   // hyphenated lower-case UUID v4, handed to the interface
  git::RepoOrigin origin;       // the bound origin when the attempt opened
  std::filesystem::path data_folder;
  std::uint64_t session_generation = 0;  // the runtime's `session_epoch` when it opened
  std::atomic<bool> started{false};      // set by the first continuation, never cleared
  std::atomic<bool> finished{false};     // set once that connection ended, whatever its answer
  std::atomic<Resolution> resolution{Resolution::open};

  // Open becomes cancelled; true when this call cancelled it.
  bool cancel() { return resolve(Resolution::cancelled); }
  // Open becomes completed; true when this call completed it.
  bool complete() { return resolve(Resolution::completed); }
  bool is_cancelled() const { return resolution.load() == Resolution::cancelled; }
  // True for the one call that started it.
  bool start_once() { return !started.exchange(true); }

 private:
  bool resolve(Resolution to) {
    Resolution open = Resolution::open;
    return resolution.compare_exchange_strong(open, to);
  }
};

namespace session {

// A fresh attempt: a new random id, copies of the three values, both flags clear.
std::shared_ptr<SignInAttempt> new_session_record(git::RepoOrigin origin,
                                                  std::filesystem::path data_folder,
                                                  std::uint64_t session_generation);

}  // namespace session
}  // namespace veltrix_lib::pr
