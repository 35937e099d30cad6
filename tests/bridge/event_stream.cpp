/*
 * Turns each published event into one text frame and copies it into the bounded queue of each
 * subscribed listener, from which a reader takes batches. The hub's mutex guards the list of
 * listeners, while each listener guards its own queue and state. Publishing, closing and dropping
 * copy or swap out the list first, then call the listeners with the hub's mutex released. A
 * listener leaves the open state once and never returns to it.
 */
#include "event_stream.hpp"

#include <algorithm>
#include <thread>

#include "core/json/writer.hpp"

namespace veltrix_bridge {

std::string event_frame(std::string_view channel, std::string_view payload_json) {
  std::string data;
  veltrix::json::ObjectWriter object(data);
  veltrix::json::append_string(object.key("channel"), channel);
  object.key("payload").append(payload_json);
  object.close();

  // A line break inside the data would end the field early; each line gets its own
  // "data: " and the reader joins them with LF again. JSON allows a break only as
  // whitespace, so the value reads the same.
  std::string frame;
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = data.size();
    frame.append("data: ").append(data, start, end - start).push_back('\n');
    if (end == data.size()) break;
    // CR LF counts as one break and is skipped whole, or it would yield an extra empty data line.
    // A payload of [1, CR LF 2] gives one line ending in "[1," and a next one starting "data: 2]".
    start = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
  }
  frame.push_back('\n');
  return frame;
}

std::vector<std::string> EventListener::take(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  // A change of state also ends the wait, so a reader learns of a close or drop without sitting
  // out the limit.
  changed_.wait_for(lock, limit, [&] { return !frames_.empty() || state_ != State::open; });
  waiting_ = false;
  std::vector<std::string> out(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
  frames_.clear();
  bytes_ = 0;
  return out;
}

bool EventListener::handed_on() {
  std::lock_guard lock(mutex_);
  // An empty queue is not enough: take() empties it before the reader has written the batch. Only
  // the reader's return to waiting shows that it finished.
  return state_ != State::open || (frames_.empty() && waiting_);
}

EventListener::State EventListener::state() {
  std::lock_guard lock(mutex_);
  return state_;
}

void EventListener::offer(const std::string& frame) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::open) return;
    // With a capacity of 2, a third untaken frame drops the listener and discards the two queued.
    // A frame larger than the byte capacity does so even on an empty queue.
    if (frames_.size() >= capacity_ || bytes_ + frame.size() > byte_capacity_) {
      frames_.clear();
      bytes_ = 0;
      state_ = State::dropped;
    } else {
      frames_.push_back(frame);
      bytes_ += frame.size();
    }
  }
  changed_.notify_all();
}

void EventListener::drop() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::open) return;
    frames_.clear();
    bytes_ = 0;
    state_ = State::dropped;
  }
  changed_.notify_all();
}

void EventListener::close() {
  {
    std::lock_guard lock(mutex_);
    // Unlike a drop, closing keeps the queued frames, so the next take() still returns them.
    if (state_ == State::open) state_ = State::closed;
  }
  changed_.notify_all();
}

std::shared_ptr<EventListener> EventHub::subscribe() {
  std::shared_ptr<EventListener> listener(new EventListener(capacity_, byte_capacity_));
  std::lock_guard lock(mutex_);
  if (closed_) {
    listener->close();
  } else {
    listeners_.push_back(listener);
  }
  return listener;
}

void EventHub::unsubscribe(const std::shared_ptr<EventListener>& listener) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, listener);
}

void EventHub::publish(std::string_view channel, std::string_view payload_json) {
  const std::string frame = event_frame(channel, payload_json);
  std::vector<std::shared_ptr<EventListener>> targets;
  {
    std::lock_guard lock(mutex_);
    // The copied pointers keep each listener alive during the offers, even if it is unsubscribed
    // meanwhile.
    targets = listeners_;
  }
  for (const auto& listener : targets) listener->offer(frame);
}

void EventHub::close() {
  std::vector<std::shared_ptr<EventListener>> targets;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Setting the flag and emptying the list under one lock leaves no gap: a concurrent subscriber
    // is either in the swapped list or sees closed_.
    targets.swap(listeners_);
  }
  for (const auto& listener : targets) listener->close();
}

void EventHub::drop_all(std::chrono::milliseconds hold) {
  std::vector<std::shared_ptr<EventListener>> targets;
  {
    std::lock_guard lock(mutex_);
    held_until_ = std::chrono::steady_clock::now() + hold;
    targets.swap(listeners_);
  }
  for (const auto& listener : targets) listener->drop();
}

bool EventHub::accepting() {
  std::lock_guard lock(mutex_);
  return std::chrono::steady_clock::now() >= held_until_;
}

void EventHub::drain(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<std::shared_ptr<EventListener>> targets;
    {
      std::lock_guard lock(mutex_);
      targets = listeners_;
    }
    // The list is copied afresh each round, so a listener that unsubscribed no longer delays the
    // return. With no listeners this returns at once.
    if (std::ranges::all_of(targets, [](const auto& listener) { return listener->handed_on(); })) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::size_t EventHub::listener_count() {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace veltrix_bridge
