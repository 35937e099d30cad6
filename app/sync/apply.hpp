#pragma once
// Pushing one saved deployable to the active targets of its context. For now the
// push is a recorded call: the save-time push of the sync engine replaces it, and
// until then the periodic sync cycle is what deploys and undeploys.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/runtime.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::sync::apply {

struct PushedFile {
  std::filesystem::path data_root;
  veltrix::model::ArtifactId artifact;
  friend bool operator==(const PushedFile&, const PushedFile&) = default;
};

// The calls of `push_file`, in order. Thread-safe; one per application, made on first
// use.
class PushRecord {
 public:
  // Runs inside each call before it is recorded; an exception it throws leaves the
  // call, so tests can fail a push.
  using Hook = std::function<void(const PushedFile&)>;
  void set_hook(Hook hook);
  void add(const PushedFile& call);
  std::vector<PushedFile> calls();

 private:
  std::mutex mutex_;
  Hook hook_;
  std::vector<PushedFile> calls_;
};

std::shared_ptr<PushRecord> push_record(lib::App& app);

// Pushes `artifact`, saved beneath `data_root`, to the active targets of its context;
// a memory that is now a draft is undeployed instead. Here: records the call.
void push_file(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
               const veltrix::model::ArtifactId& artifact);

}  // namespace veltrix_lib::sync::apply
