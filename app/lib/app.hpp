#pragma once
// The application handle: what every command, poller and watcher reaches the rest of
// the program through. It owns the managed state (one shared object per type, placed
// by the set-up step or created on first use), the asynchronous runtime, the desktop
// launcher, the clipboard and the sink that carries events to the interface.
// Thread-safe; the clipboard itself is called on the GTK thread only.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "app/lib/gtk_clipboard.hpp"
#include "app/lib/runtime.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop_launch.hpp"

namespace veltrix_lib::lib {

// Delivers one event, already serialized, to every window of the interface under its
// channel name. It must not block; with no window open it succeeds or fails quietly.
using EventSink = std::function<std::expected<void, std::string>(std::string_view channel, std::string_view json)>;

// The profile folder "com.veltrix.app" in the user's roaming application data, as
// `profile_instance::profile_folder_path` resolves it; it may not exist yet and is not
// created. Fails with that resolver's text. What `App::config_dir` answers, for
// callers without an application.
std::expected<std::filesystem::path, std::string> profile_folder();

struct AppOptions {
  EventSink event_sink;  // none: events go nowhere
  veltrix::platform::DesktopLauncher launcher = veltrix::platform::system_desktop_launcher();
  veltrix::platform::Clipboard clipboard = gtk_clipboard();
  RuntimeOptions runtime;
};

class App {
 public:
  explicit App(AppOptions options = {});
  // Stops the runtime first, so that no task runs while the state it reaches goes.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The managed object of type T, or null while none is placed.
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(states_mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  // Places `value` as the managed T unless one is placed already; answers the managed
  // object, which is the earlier one in that case.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    auto [at, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return std::static_pointer_cast<T>(at->second);
  }

  // The managed T, made with `make()` on first use; of two racing first uses, one
  // makes it and both get that one.
  template <class T, class Make>
  std::shared_ptr<T> state_or_create(Make&& make) {
    std::lock_guard lock(states_mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found != states_.end()) return std::static_pointer_cast<T>(found->second);
    std::shared_ptr<T> made = make();
    states_.emplace(std::type_index(typeid(T)), made);
    return made;
  }

  AsyncRuntime& runtime() { return runtime_; }
  const veltrix::platform::DesktopLauncher& launcher() const { return launcher_; }
  const veltrix::platform::Clipboard& clipboard() const { return clipboard_; }

  // Hands one serialized event to the sink; success when there is none.
  std::expected<void, std::string> broadcast(std::string_view channel, std::string_view json) const;

  // The application's configuration folder, the profile folder "com.veltrix.app" in the
  // user's roaming application data (`profile_folder`); it may not exist yet.
  std::expected<std::filesystem::path, std::string> config_dir() const;

 private:
  // Declared first so that it goes last: work dropped with the managed state may still
  // post to its stopped pools.
  AsyncRuntime runtime_;
  EventSink event_sink_;
  veltrix::platform::DesktopLauncher launcher_;
  veltrix::platform::Clipboard clipboard_;
  std::mutex states_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// The managed object a command parameter asks for, handed over by the dispatcher.
template <class T>
struct State {
  std::shared_ptr<T> value;
  T& operator*() const { return *value; }
  T* operator->() const { return value.get(); }
};

// The name under which a managed type appears in the failure of a command whose
// state is missing; each managed type that commands take names itself here.
template <class T>
inline constexpr std::string_view state_key = T::kStateKey;

}  // namespace veltrix_lib::lib
