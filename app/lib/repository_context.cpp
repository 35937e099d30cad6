/*
 * Builds the token from an id fixed at construction and an atomic generation, the only part that
 * changes, so token and advance need no lock; context keeps one shared Context per application.
 */
#include "app/lib/repository_context.hpp"

#include "app/lib/app.hpp"
#include "core/uuid.hpp"

namespace veltrix_lib::repository_context {

Context::Context() : id_(veltrix::random_uuid_v4()) {}

Context::Context(std::string id) : id_(std::move(id)) {}

std::string Context::token() const { return id_ + "/" + std::to_string(generation_.load()); }

void Context::advance() { generation_.fetch_add(1); }

std::shared_ptr<Context> context(lib::App& app) {
  return app.state_or_create<Context>([] { return std::make_shared<Context>(); });
}

std::string current_token(lib::App& app) { return context(app)->token(); }

}  // namespace veltrix_lib::repository_context
