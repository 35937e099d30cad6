/*
 * Joins a random per-context id and a counter into the repository token, so one advance makes a
 * token captured earlier compare unequal.
 */
#include "app/repository_context.hpp"

#include <uuid/uuid.h>

#include "app/lib/app.hpp"

namespace veltrix_lib::repository_context {
namespace {

std::string random_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // Holds 36 characters plus the terminating null that the unparse writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace

Context::Context() : id_(random_uuid()) {}

Context::Context(std::string id) : id_(std::move(id)) {}

// Id "ab" at generation 2 gives "ab/2", then "ab/3" after `advance`.
std::string Context::token() const { return id_ + "/" + std::to_string(generation_.load()); }

void Context::advance() { generation_.fetch_add(1); }

std::shared_ptr<Context> context(lib::App& app) {
  return app.state_or_create<Context>([] { return std::make_shared<Context>(); });
}

std::string current_token(lib::App& app) { return context(app)->token(); }

}  // namespace veltrix_lib::repository_context
