/*
 * Builds a sign-in attempt by moving the origin and folder into a new shared object; the atomic
 * members keep their defaults, so it begins open and not yet started.
 */
#include "app/pr/sign_in_attempt.hpp"

#include <utility>

#include "core/uuid.hpp"

namespace veltrix_lib::pr::session {

std::shared_ptr<SignInAttempt> new_session_record(git::RepoOrigin origin,
                                                  std::filesystem::path data_folder,
                                                  std::uint64_t session_generation) {
  auto attempt = std::make_shared<SignInAttempt>();
  attempt->id = veltrix::random_uuid_v4();
  attempt->origin = std::move(origin);
  attempt->data_folder = std::move(data_folder);
  attempt->session_generation = session_generation;
  return attempt;
}

}  // namespace veltrix_lib::pr::session
