#pragma once
// The window "main": a GTK 3 window with one WebKitGTK view showing the embedded
// interface over the "veltrix" scheme, its commands routed to the dispatcher and the
// plug-in layer, and the core's events delivered to the page's listeners. Everything
// here runs on the GTK thread; only `EventRelay::post` may be called from any thread.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"

namespace veltrix_lib::shell {

class MainWindow;

// Carries the core's events to the window once it exists: the application's event
// sink posts here from any thread, and the GTK thread hands each event to the page's
// listeners of its channel. Without a window, or without a listener, events go nowhere.
class EventRelay : public std::enable_shared_from_this<EventRelay> {
 public:
  // Queues one event for the GTK main context; never blocks.
  void post(std::string channel, std::string json);
  // The application's event sink over `post`.
  lib::EventSink sink();
  // Waits, at most `limit`, until the GTK thread has handed on every event posted
  // before; from any thread but the GTK one.
  void drain(std::chrono::milliseconds limit);

 private:
  friend class MainWindow;
  MainWindow* window_ = nullptr;  // GTK thread only; set while the window lives
};

struct WindowOptions {
  // Lets a WebDriver session drive the window (the test executable only): the view is
  // made for automation and handed to the session.
  bool automation = false;
};

// Creates the window "main" for the set-up application `app` and runs the GTK main
// loop until the window ends (its destroy, a close nothing holds back) or the caller's
// signal handling quits the loop. GTK must have been initialised on this thread with a
// display. Answers 0; fails with a text when the window cannot be made.
std::expected<int, std::string> run_main_window(lib::App& app, const std::shared_ptr<EventRelay>& relay,
                                                const WindowOptions& options);

}  // namespace veltrix_lib::shell
