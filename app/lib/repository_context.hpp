#include "app/lib/app.hpp"
#pragma once
// The repository-context token: the text "<uuid>/<generation>" that names the runtime
// mounted now. The interface sends it with every gated request and compares it with
// every event envelope; each activation of a data folder advances the generation, so a
// request or event of an earlier mount is recognised as stale.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::repository_context {

// Process-wide managed state: a random version-4 UUID made once, and the generation.
class Context {
 public:
  // A fresh context with a new random UUID and generation 0.
  Context();
  // A context with the given UUID text (lowercase, hyphenated); for tests.
  explicit Context(std::string id);

  const std::string& id() const { return id_; }
  std::uint64_t generation() const { return generation_.load(); }
  // "<uuid>/<generation>", the generation in decimal without padding. Lock-free; a
  // concurrent advance may or may not be seen.
  std::string token() const;
  // Adds one, atomically; activation calls it once before it mounts a clone.
  void advance();

 private:
  std::string id_;
  std::atomic<std::uint64_t> generation_{0};
};

// The application's context, created on first use.
std::shared_ptr<Context> context(lib::App& app);
// The current token text of the application's context.
std::string current_token(lib::App& app);

}  // namespace veltrix_lib::repository_context
