#pragma once
// The platform plug-ins of the application (the key-value store, native dialogs, the
// shell, the updater and process control), as application-managed state that set-up
// fills once. So far a plug-in is its name only; the desktop window gives each its
// commands and scripts.
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded.hpp"

namespace veltrix_lib::lib {

class App;

class PluginRegistry {
 public:
  // Registers `name`; a plug-in of that name registered before is replaced, and keeps
  // its place.
  void add(std::string_view name);
  // The registered names, in registration order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

using ManagedPlugins = veltrix::platform::Guarded<PluginRegistry>;

// The plug-ins set-up registers, in order: "store", "dialog", "shell", "updater",
// "process".
inline constexpr std::string_view kApplicationPlugins[] = {"store", "dialog", "shell", "updater", "process"};

// Places the registry (or keeps the one placed) and registers the application's
// plug-ins in it.
void register_plugins(App& app);

}  // namespace veltrix_lib::lib
