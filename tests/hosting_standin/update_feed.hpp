#pragma once
// The update feed of the journeys on updates.veltrix.test: a minisign key made at start,
// the version and package on offer, the feed held until a journey releases it, the
// package sent in pauses, and a signature that does not match.
//
// Control requests (JSON bodies), under the stand-in's control token:
//   POST /update/offer   {version, package, chunks, pause_ms, bad_signature, held}: from
//                        now on the feed offers `version` of `package` (a text), sent in
//                        `chunks` parts `pause_ms` apart; `held` keeps every feed request
//                        waiting until /update/release
//   POST /update/release answers the held feed requests and stops holding
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "support/hosting/stand_in.hpp"
#include "support/http_server.hpp"
#include "support/minisign.hpp"

namespace veltrix::testing::hosting {

class UpdateFeed {
 public:
  // Serves "/latest.json" and "/veltrix" on `stand_in`, which outlives the feed.
  explicit UpdateFeed(HostingStandIn& stand_in);
  ~UpdateFeed();
  UpdateFeed(const UpdateFeed&) = delete;
  UpdateFeed& operator=(const UpdateFeed&) = delete;

  std::string feed_url() const;
  // The Base64 text of the public-key file, for `--update-pubkey`.
  const std::string& public_key() const { return key_.public_key(); }

  // Answers a control request under "/update/", or nothing for another path.
  std::optional<http::Response> control(const http::Request& request);

 private:
  std::optional<http::Reply> answer(const http::Request& request);
  http::Response offer(const http::Request& request);

  HostingStandIn& stand_in_;
  MinisignKey key_;
  std::mutex mutex_;
  std::condition_variable released_;
  // Empty until a journey offers a version: the feed is then 404.
  std::string feed_;
  std::string package_;
  int chunks_ = 1;
  int pause_ms_ = 0;
  bool held_ = false;
  bool stopping_ = false;
};

}  // namespace veltrix::testing::hosting
