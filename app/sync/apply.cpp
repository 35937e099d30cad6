#include "app/sync/apply.hpp"

#include <utility>

namespace veltrix_lib::sync::apply {

void PushRecord::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void PushRecord::add(const PushedFile& call) {
  Hook hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(call);
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

std::vector<PushedFile> PushRecord::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::shared_ptr<PushRecord> push_record(lib::App& app) {
  return app.state_or_create<PushRecord>([] { return std::make_shared<PushRecord>(); });
}

void push_file(lib::App& app, ManagedSyncRuntime&, const std::filesystem::path& data_root,
               const veltrix::model::ArtifactId& artifact) {
  push_record(app)->add(PushedFile{data_root, artifact});
}

}  // namespace veltrix_lib::sync::apply
