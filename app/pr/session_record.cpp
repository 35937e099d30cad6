#include "app/pr/session_record.hpp"

#include <optional>
#include <utility>

#include "app/pr/clone_scope.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::pr::session::Session> = record(
    "Session", "veltrix_lib::pr::session", doc(" The durable part of the repository session."),
    field("version", &veltrix_lib::pr::session::Session::version, " The record's format; 1."),
    field("signed_out", &veltrix_lib::pr::session::Session::signed_out, " The user closed the session."),
    field("git_token", &veltrix_lib::pr::session::Session::git_token,
          " A sign-in accepted the token git stores for the repository; false when absent.", defaulted));

}  // namespace veltrix::record

namespace veltrix_lib::pr::session {
namespace {

using saved_state::StoreObject;
constexpr auto kSessionKind = clone_scope::CloneScopeKind::RepositorySessionFile;

}  // namespace

std::expected<Session, std::string> parse_session_record(const StoreObject& store) {
  auto decoded = veltrix::record::decode<Session>(veltrix::json::Value(store));
  if (!decoded) return std::unexpected(std::string(kSessionInvalid));
  if (decoded->version != 1) return std::unexpected(std::string(kSessionVersion));
  return std::move(*decoded);
}

std::expected<SessionFlags, std::string> load_session_record(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  if (auto checked = clone_scope::read_clone_scope(path, *store, kSessionKind); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!*store) return SessionFlags{};
  auto session = parse_session_record(**store);
  if (!session) return std::unexpected(std::move(session.error()));
  return SessionFlags{session->signed_out, session->git_token};
}

std::expected<void, std::string> update_repository_session(const std::filesystem::path& path, bool signed_out,
                                                           bool mark_git_token) {
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // Absence first: the scope check would call an absent file's scope missing.
        if (!current) return std::unexpected(std::string(kSessionMissing));
        if (auto checked = clone_scope::read_clone_scope(path, current, kSessionKind); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        if (auto session = parse_session_record(*current); !session) {
          return std::unexpected(std::move(session.error()));
        }
        current->insert_or_assign("signed_out", veltrix::json::Value(signed_out));
        if (mark_git_token) current->insert_or_assign("git_token", veltrix::json::Value(true));
        return std::move(*current);
      });
}

}  // namespace veltrix_lib::pr::session
