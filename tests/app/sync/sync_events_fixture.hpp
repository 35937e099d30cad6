#pragma once
// An application whose events land in a list, with the sync runtime of a temp profile
// folder and sync events built in a line: the frame of the choke point's and the pass
// holds' tests.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/lib/events.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/test_app.hpp"
#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::testing {

namespace kinds = ipc::dto::sync_events;
using ipc::dto::ArtifactIdDto;
using ipc::dto::ContextScopeDto;
using kinds::SyncEvent;

inline ContextScopeDto scope(const std::string& context) {
  if (context == "global") return {ContextScopeDto::Global{}};
  return {ContextScopeDto::Named{context}};
}
inline ArtifactIdDto skill(const std::string& context, const std::string& slug) {
  return {ArtifactIdDto::Skill{scope(context), slug}};
}
inline ArtifactIdDto prompt(const std::string& slug) { return {ArtifactIdDto::Prompt{slug}}; }

// The "kind" of each sent event envelope, from `from` on.
inline std::vector<std::string> event_kinds(const std::vector<std::string>& sent, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < sent.size(); ++i) {
    const auto at = sent[i].find(R"("kind":")") + 8;
    out.push_back(sent[i].substr(at, sent[i].find('"', at) - at));
  }
  return out;
}

inline SyncEvent pushed(const std::string& target, ArtifactIdDto id, std::optional<std::string> provider = {}) {
  return {kinds::Pushed{target, std::move(id), std::move(provider)}};
}
inline SyncEvent push_failed(const std::string& target, ArtifactIdDto id, std::optional<std::string> provider = {}) {
  return {kinds::PushFailed{target, std::move(id), "denied", false, std::move(provider)}};
}

// One application with its temp profile folder; a table of cases makes one per case.
class SyncWorld {
 public:
  SyncWorld() { make_app(); }

  lib::App& app() { return *app_; }

  // A new application on the same profile folder, as after the process ended: nothing
  // the old one kept in memory survives. The caller places its states again.
  void restart() {
    runtime_.reset();
    app_.reset();
    make_app();
  }

 private:
  void make_app() {
    lib::AppOptions options;
    options.event_sink = [this](std::string_view channel, std::string_view json) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(channel, "repository-sync-event");
      sent_.emplace_back(json);
      if (on_send) return on_send(sent_.size());
      return {};
    };
    options.launcher = veltrix_lib::testing::recording_launcher(std::make_shared<veltrix_lib::testing::LaunchLog>());
    options.clipboard =
        veltrix_lib::testing::recording_clipboard(std::make_shared<veltrix_lib::testing::ClipboardLog>());
    app_ = std::make_unique<lib::App>(std::move(options));
    lib::call_record(*app_);  // the tests read which pollers and refreshes started
    lib::events::mount_events(*app_, lib::application_events());
  }

 public:

  // Places the runtime of the temp profile; `home` none: no global auto-target.
  ManagedSyncRuntime& manage_runtime(std::optional<std::filesystem::path> home = std::filesystem::path("/home/u")) {
    runtime_ = app().manage(std::make_shared<ManagedSyncRuntime>(SyncRuntime::create(
        std::move(home), dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json")));
    return *runtime_;
  }

  // Registers `ids` under `context` in the real registry file.
  void register_targets(const std::string& context, const std::vector<std::string>& ids) {
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      for (const std::string& id : ids) {
        PersistedTarget target;
        target.id = id;
        target.path = "/w/" + id;
        blob.by_context[context].push_back(std::move(target));
      }
      return std::expected<void, std::string>();
    }));
  }

  // The envelopes sent so far, as JSON texts.
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  // The stored entries, each without its "at", compactly written.
  std::vector<std::string> logged() { return entries_without_time(dir / "sync-log.json"); }

  static std::vector<std::string> entries_without_time(const std::filesystem::path& log) {
    auto values = saved_state::read_activity_values(log);
    EXPECT_TRUE(values) << values.error();
    std::vector<std::string> out;
    for (const auto& value : values.value_or(veltrix::json::Array{})) {
      veltrix::json::Object entry = value.as_object();
      EXPECT_TRUE(entry.find("at") && entry.find("at")->is_string());
      entry.erase("at");
      out.push_back(veltrix::json::write_compact(veltrix::json::Value(entry)));
    }
    return out;
  }

  veltrix::testing::TempDir dir;
  // Answers the send with this number (from 1); none: every send succeeds.
  std::function<std::expected<void, std::string>(std::size_t)> on_send;

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
  std::unique_ptr<lib::App> app_;
  std::shared_ptr<ManagedSyncRuntime> runtime_;
};

class SyncEventsTest : public ::testing::Test, public SyncWorld {};

}  // namespace veltrix_lib::sync::testing
