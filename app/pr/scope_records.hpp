#pragma once
// The JSON forms of the two scope records, for the code that names, checks or writes
// scoped files. Compact text: members in declaration order; value form: keys in byte
// order. Unknown members are skipped; the positional form is read too.
#include "app/data/identity_records.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/clone_scope.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::clone_scope::Scope>
inline const auto record_of<Self> = record(
    "Scope", "veltrix_lib::pr::clone_scope",
    doc(" The data clone that a rename ledger or repository session file belongs to."),
    field("version", &Self::version, " The record's format; 1."),
    field("clone", &Self::clone, " The clone's identity."));

template <class Self>
  requires std::same_as<Self, veltrix_lib::pr::attribution_scope::Scope>
inline const auto record_of<Self> = record(
    "Scope", "veltrix_lib::pr::attribution_scope",
    doc(" The clone, hosting authority, repository and account that a PR state file belongs to."),
    field("version", &Self::version, " The record's format; 1."),
    field("clone", &Self::clone, " The clone's identity."),
    field("authority", &Self::authority,
          " GitHub's web origin, or the Azure DevOps collection URL."),
    field("repository", &Self::repository,
          " The provider's repository id, in canonical form."),
    field("account", &Self::account,
          " The provider's account id, in canonical form."));

}  // namespace veltrix::record
