#pragma once
// The hosting account and the repository's origin on the wire. `GhUserDto`: the
// signed-in account of GitHub or Azure DevOps alike; it leaves `account_id` and
// `display_name` out when absent (the one record that omits keys), and reads back
// from the activity log with both absent or null.
#include <optional>
#include <string>

#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

struct GhUserDto {
  std::optional<std::string> account_id;    // missing only in entries of earlier versions
  std::optional<std::string> display_name;
  std::string login;  // the second segment of the user's branch names
  std::string avatar_url;
  friend bool operator==(const GhUserDto&, const GhUserDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::GhUserDto> = [] {
  using U = veltrix_lib::ipc::dto::pr::GhUserDto;
  return record("GhUserDto", veltrix_lib::ipc::dto::pr::kPrModule, doc(" The authenticated repository account."),
                field("account_id", &U::account_id,
                      " The provider's stable account ID; missing only in records written by earlier\n"
                      " versions.",
                      defaulted, omit_if_none),
                field("display_name", &U::display_name,
                      " The account's display name. For Azure DevOps the `login` stays the immutable\n"
                      " branch-owner ID.",
                      defaulted, omit_if_none),
                field("login", &U::login,
                      " The GitHub login, or the immutable Azure DevOps identity ID; the second segment\n"
                      " of the user's pull-request branch names."),
                field("avatar_url", &U::avatar_url, " The address of the account's avatar picture."));
}();

}  // namespace veltrix::record
