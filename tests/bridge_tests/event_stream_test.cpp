// The bridge's event fan-out: frames in the server-sent-event form, bounded queues that
// drop a listener which falls behind instead of holding up the sender.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/event_stream.hpp"

namespace veltrix_bridge {
namespace {

using namespace std::chrono_literals;

// Checks how an event becomes a frame and how the hub hands frames to its listeners. event_frame()
// wraps channel and payload in one JSON object on `data:` lines; publish() queues such a frame for
// each open listener, and take() empties that listener's queue, waiting up to the given time. A
// listener ends as dropped when it exceeds either bound, or as closed when the hub closes.
TEST(EventFrame, CarriesTheChannelAndThePayloadOnDataLines) {
  struct Case {
    std::string_view channel;
    std::string_view payload;
    std::string frame;
  };
  // A line break ends a field in an event stream, whether it is \n, \r\n or \r, so each one in the
  // payload starts a new `data: ` line. The third case holds all three kinds and becomes four
  // lines.
  for (const Case& c : {
           Case{"repository-sync-event", R"({"context":"a/0","payload":{}})",
                "data: {\"channel\":\"repository-sync-event\",\"payload\":{\"context\":\"a/0\",\"payload\":{}}}\n\n"},
           Case{"odd \"name\"", "1", "data: {\"channel\":\"odd \\\"name\\\"\",\"payload\":1}\n\n"},
           Case{"c", "[1,\n2,\r\n3,\r4]", "data: {\"channel\":\"c\",\"payload\":[1,\ndata: 2,\ndata: 3,\ndata: 4]}\n\n"},
       }) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(event_frame(c.channel, c.payload), c.frame);
  }
}

TEST(EventHub, ASlowListenerIsDroppedWithoutHoldingUpTheSender) {
  EventHub hub(8, 1 << 20);
  auto slow = hub.subscribe();
  auto steady = hub.subscribe();
  std::vector<std::string> received;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    hub.publish("repository-pr-event", std::to_string(i));
    for (std::string& frame : steady->take(0ms)) received.push_back(std::move(frame));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_EQ(received.size(), 1000u);
  EXPECT_EQ(received.back(), event_frame("repository-pr-event", "999"));
  EXPECT_EQ(steady->state(), EventListener::State::open);
  EXPECT_EQ(slow->state(), EventListener::State::dropped);
  EXPECT_TRUE(slow->take(0ms).empty());
}

TEST(EventHub, AListenerFarBehindInBytesIsDropped) {
  EventHub hub(100, 1000);
  auto listener = hub.subscribe();
  const std::string payload = "\"" + std::string(300, 'x') + "\"";
  hub.publish("c", payload);
  hub.publish("c", payload);
  EXPECT_EQ(listener->state(), EventListener::State::open);
  // The payload is 302 bytes and its frame 336. Two frames make 672 bytes, under the bound of
  // 1000; after four the total is over it, at 1344 for frames or 1208 for payloads alone.
  hub.publish("c", payload);
  hub.publish("c", payload);
  EXPECT_EQ(listener->state(), EventListener::State::dropped);
}

TEST(EventHub, AListenerGetsWhatWasSentAfterItSubscribed) {
  EventHub hub(8, 1 << 20);
  hub.publish("c", "1");
  auto listener = hub.subscribe();
  hub.publish("c", "2");
  hub.publish("c", "3");
  EXPECT_EQ(listener->take(0ms), (std::vector<std::string>{event_frame("c", "2"), event_frame("c", "3")}));
  EXPECT_TRUE(listener->take(10ms).empty());
  hub.unsubscribe(listener);
  hub.publish("c", "4");
  EXPECT_TRUE(listener->take(0ms).empty());
  EXPECT_EQ(hub.listener_count(), 0u);
}

TEST(EventHub, ClosingEndsEveryListenerAndEveryLaterOne) {
  EventHub hub(8, 1 << 20);
  auto listener = hub.subscribe();
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    hub.close();
  });
  const auto start = std::chrono::steady_clock::now();
  // The wait may last 10 seconds but close() comes after about 20 ms, so returning within 5 shows
  // that closing wakes a blocked take().
  EXPECT_TRUE(listener->take(10s).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  closer.join();
  EXPECT_EQ(listener->state(), EventListener::State::closed);
  EXPECT_EQ(hub.subscribe()->state(), EventListener::State::closed);
  EXPECT_EQ(hub.listener_count(), 0u);
}

}  // namespace
}  // namespace veltrix_bridge
