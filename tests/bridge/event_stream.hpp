#pragma once
// The bridge's event fan-out: every event the application sends becomes one
// server-sent-event frame, `data: {"channel":…,"payload":…}`, queued for each listener
// of `/events`. A sender only appends to bounded queues and never waits for a
// listener; a listener whose queue is full is dropped (its stream ends), so a slow
// reader loses its connection rather than holding anyone up. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_bridge {

// The frame of one event: the channel name as a JSON string and the payload's JSON text
// as it is, each of its lines after "data: ", ended by an empty line.
std::string event_frame(std::string_view channel, std::string_view payload_json);

class EventListener {
 public:
  enum class State { open, dropped, closed };

  // Frames queued since the last call, waiting at most `limit` for the first one; an
  // empty list when none came. `state` tells whether more can follow.
  std::vector<std::string> take(std::chrono::milliseconds limit);
  State state();
  // Whether every frame queued so far was taken and written: the queue is empty and
  // its reader waits for more (or the listener ended).
  bool handed_on();

 private:
  friend class EventHub;
  EventListener(std::size_t capacity, std::size_t byte_capacity) : capacity_(capacity), byte_capacity_(byte_capacity) {}
  // Queues `frame`, or drops the listener when its queue is full.
  void offer(const std::string& frame);
  void drop();
  void close();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
  std::size_t capacity_;
  std::size_t byte_capacity_;
  State state_ = State::open;
  bool waiting_ = false;  // a `take` is waiting
};

class EventHub {
 public:
  // Each listener keeps at most `capacity` frames, of `byte_capacity` bytes together,
  // that it has not taken yet.
  EventHub(std::size_t capacity, std::size_t byte_capacity) : capacity_(capacity), byte_capacity_(byte_capacity) {}

  // A new listener, which receives every event published from now on.
  std::shared_ptr<EventListener> subscribe();
  // Forgets `listener`; its queue goes with the last reference.
  void unsubscribe(const std::shared_ptr<EventListener>& listener);

  // Queues the event for every listener; returns at once.
  void publish(std::string_view channel, std::string_view payload_json);

  // Closes every listener, and every later one at once: their streams end.
  void close();

  // Drops every listener as a full queue drops one, and for `hold` lets none subscribe
  // (`accepting` is false), so that what is published meanwhile reaches no one: a
  // test's stand-in for a page that fell behind.
  void drop_all(std::chrono::milliseconds hold);
  bool accepting();

  // Waits, at most `limit`, until every listener has written what was published.
  void drain(std::chrono::milliseconds limit);

  std::size_t listener_count();

 private:
  std::size_t capacity_;
  std::size_t byte_capacity_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventListener>> listeners_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point held_until_{};
};

}  // namespace veltrix_bridge
