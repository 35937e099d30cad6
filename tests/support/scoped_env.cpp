/*
 * Saves a variable's earlier value when it is first set and puts the saved values back when the
 * object is destroyed.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace veltrix::testing {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) apply(name, value);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // A second call must not save again, or the test's own value would be restored.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  apply(name, value);
}

}  // namespace veltrix::testing
