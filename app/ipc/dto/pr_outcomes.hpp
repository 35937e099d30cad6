/*
 * Models the result of creating or updating a pull request as plain values and maps them to tagged
 * records. One struct holds the data of one result, and each outcome type wraps a std::variant of
 * such structs, so one result is held at a time. Builder functions turn the shared structs into
 * record entries; the two record_of definitions join these with their own entries, in the order of
 * the variant's alternatives. The Codec specializations at the end tie each outcome to a codec
 * that is compiled elsewhere, so includers reuse that code.
 */
#pragma once
// The outcomes of `pr_create` (`PrCreateOutcomeDto`, 9 variants) and `pr_update`
// (`PrUpdateOutcomeDto`, 10 variants), tagged by "kind": the pull requests made or
// updated, and the refusals the user acts on, as data. The first six variants are the
// same in both; only publication failures make the commands fail. Written only.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/git_identity.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

// The variants both outcomes share, in their places 1 to 6 and 8.
namespace outcome {
// As the first alternative of both variants, this is what a default-constructed outcome holds,
// with a review whose status is None. Code that builds an outcome must therefore assign `value`; a
// forgotten assignment reads as a publication review, not as an empty result.
struct PublicationReview {
  pr_publication::PrPublicationReview review;
  friend bool operator==(const PublicationReview&, const PublicationReview&) = default;
};
// Plain paths are enough here, because the user has yet to choose a pull request for them. Where
// another one already tracks them, AttributedElsewhere carries rows instead.
struct AttributionRequired {
  std::vector<std::string> paths;
  friend bool operator==(const AttributionRequired&, const AttributionRequired&) = default;
};
struct AttributionRefreshRequired {
  friend bool operator==(const AttributionRefreshRequired&, const AttributionRefreshRequired&) = default;
};
struct AttributedElsewhere {
  std::vector<pr_attribution::PrAttributedPathDto> files;
  friend bool operator==(const AttributedElsewhere&, const AttributedElsewhere&) = default;
};
// One list covers several causes, so a path alone does not tell whether validation, conflict
// markers or a side file blocked it.
struct PushBlocked {
  std::vector<std::string> files;
  friend bool operator==(const PushBlocked&, const PushBlocked&) = default;
};
struct IdentityRequired {
  git_identity::GitIdentityContext context;
  friend bool operator==(const IdentityRequired&, const IdentityRequired&) = default;
};
// The alternative itself says that the clone is behind, not the length of the list: files left out
// for their line endings can make the list shorter than the real difference.
struct BehindMain {
  std::vector<std::string> files;  // line-ending-only differences left out
  friend bool operator==(const BehindMain&, const BehindMain&) = default;
};
struct AlreadyRunning {
  friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
};
// The two lists overlap. If pull requests 41 and 42 are created and the label fails for 42, `prs`
// has two summaries and `hold_failed` is [42]. A number in `hold_failed` calls for adding the
// label, not for a second create.
struct Created {
  std::vector<PrSummaryDto> prs;         // in the order of the request's buckets
  std::vector<std::uint32_t> hold_failed;  // created, but the no-auto-merge label is missing
  friend bool operator==(const Created&, const Created&) = default;
};
struct Updated {
  PrSummaryDto pr;
  friend bool operator==(const Updated&, const Updated&) = default;
};
struct Completed {  // no longer open on the hosting service; nothing was pushed
  std::uint32_t pr_number = 0;
  // False is also the default, so it must be set for a merged pull request, which would otherwise
  // read as closed without a merge.
  bool merged = false;
  friend bool operator==(const Completed&, const Completed&) = default;
};
}  // namespace outcome

// Equality compares the active alternative first and its fields second, so PushBlocked and
// BehindMain with the same file list are still different outcomes.
struct PrCreateOutcomeDto {
  std::variant<outcome::PublicationReview, outcome::AttributionRequired, outcome::AttributionRefreshRequired,
               outcome::AttributedElsewhere, outcome::PushBlocked, outcome::IdentityRequired, outcome::Created,
               outcome::BehindMain, outcome::AlreadyRunning>
      value;
  friend bool operator==(const PrCreateOutcomeDto&, const PrCreateOutcomeDto&) = default;
};

// Completed sits ninth and moves AlreadyRunning to the tenth place, so the zero-based index() of
// AlreadyRunning is 9 here but 8 in the create outcome. Test for it by type, not by an index
// shared between the two.
struct PrUpdateOutcomeDto {
  std::variant<outcome::PublicationReview, outcome::AttributionRequired, outcome::AttributionRefreshRequired,
               outcome::AttributedElsewhere, outcome::PushBlocked, outcome::IdentityRequired, outcome::Updated,
               outcome::BehindMain, outcome::Completed, outcome::AlreadyRunning>
      value;
  friend bool operator==(const PrUpdateOutcomeDto&, const PrUpdateOutcomeDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

namespace pr_outcome_variants {
namespace o = veltrix_lib::ipc::dto::pr::outcome;
// The shared entries are functions so that both unions take name, fields and text from one place;
// a change here alters both outcomes on the wire. The name is given in Pascal case and renamed by
// the union, so "PublicationReview" becomes "publication_review".
inline auto publication_review() {
  return variant<o::PublicationReview>(
      "PublicationReview", " An earlier or interrupted publication was inspected instead, without repeating\n"
                           " its writes.",
      field("review", &o::PublicationReview::review));
}
inline auto attribution_required() {
  return variant<o::AttributionRequired>(
      "AttributionRequired", " No remote write ran: the user must first choose the pull request for these paths.",
      field("paths", &o::AttributionRequired::paths));
}
inline auto attribution_refresh_required() {
  return variant<o::AttributionRefreshRequired>(
      "AttributionRefreshRequired",
      " No remote write ran: a complete refresh of the pull requests must finish before a\n retry.");
}
inline auto attributed_elsewhere() {
  return variant<o::AttributedElsewhere>(
      "AttributedElsewhere", " No remote write ran: these paths are already tracked by another pull request.",
      field("files", &o::AttributedElsewhere::files));
}
inline auto push_blocked() {
  return variant<o::PushBlocked>("PushBlocked",
                                 " No remote write ran: these paths carry hard validation errors or conflict\n"
                                 " markers, or side files failed their check.",
                                 field("files", &o::PushBlocked::files));
}
// The text is a parameter because create and update word it differently. It is a view, so its
// characters must outlive whatever keeps it; the string literals passed below last for the whole
// program.
inline auto identity_required(std::string_view doc_text) {
  return variant<o::IdentityRequired>("IdentityRequired", doc_text,
                                      field("context", &o::IdentityRequired::context));
}
inline auto behind_main(std::string_view doc_text) {
  return variant<o::BehindMain>("BehindMain", doc_text, field("files", &o::BehindMain::files));
}
inline auto already_running(std::string_view doc_text) {
  return variant<o::AlreadyRunning>("AlreadyRunning", doc_text);
}
}  // namespace pr_outcome_variants

// The constraint admits one type, so this defines record_of for PrCreateOutcomeDto alone. The body
// depends on Self and is instantiated only when that record_of is used; the lambda is then called
// on the spot to build the value.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrCreateOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  namespace o = veltrix_lib::ipc::dto::pr::outcome;
  namespace v = pr_outcome_variants;
  // The entries match the alternatives of `value` one for one, with Created seventh. A new
  // alternative means a change in both lists.
  return tagged_union(
      "PrCreateOutcomeDto", veltrix_lib::ipc::dto::pr::kPrModule, &O::value, tag("kind"), rename_all(snake_case),
      doc(" The outcome of `pr_create`: created, the refusals the user acts on, already running,\n"
          " publication review; data, not a failure."),
      v::publication_review(), v::attribution_required(), v::attribution_refresh_required(),
      v::attributed_elsewhere(), v::push_blocked(),
      v::identity_required(" No remote write ran: the user must choose the git identity of the clone first."),
      variant<o::Created>("Created", " The pull requests were created.",
                          field("prs", &o::Created::prs, " The new summaries, in the order of the buckets."),
                          field("hold_failed", &o::Created::hold_failed,
                                " Pull requests created for review whose \"no-auto-merge\" label could not be\n"
                                " added on the Azure DevOps server; the user adds it there.",
                                defaulted)),
      v::behind_main(" The clone is behind `origin/main`: the create is blocked until the user pulls."),
      v::already_running(" Another pull-request write held the write lock; this create did nothing."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  namespace o = veltrix_lib::ipc::dto::pr::outcome;
  namespace v = pr_outcome_variants;
  // Ten entries here: Updated takes the place that Created has in the other union, and Completed
  // stands between behind_main and already_running.
  return tagged_union(
      "PrUpdateOutcomeDto", veltrix_lib::ipc::dto::pr::kPrModule, &O::value, tag("kind"), rename_all(snake_case),
      doc(" The outcome of `pr_update`, the twin of the create outcome."), v::publication_review(),
      v::attribution_required(), v::attribution_refresh_required(), v::attributed_elsewhere(), v::push_blocked(),
      v::identity_required(
          " No remote write ran: the interface keeps the composition while the git identity is\n set up."),
      variant<o::Updated>("Updated", " The pull request was updated.",
                          field("pr", &o::Updated::pr, " Its refreshed summary.")),
      v::behind_main(" The clone is behind `origin/main`: the update is blocked until the user pulls."),
      variant<o::Completed>("Completed",
                            " The pull request is no longer open on the hosting service; the update was not\n"
                            " applied.",
                            field("pr_number", &o::Completed::pr_number, " The pull request found closed."),
                            field("merged", &o::Completed::merged,
                                  " True when it was merged, false when it was closed without a merge.")),
      v::already_running(" Another pull-request write held the write lock; this update did nothing."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_outcomes_codecs.cpp and
// pr_update_outcome_codecs.cpp.
namespace veltrix::record {
// A full specialization must be declared before anything uses this codec. It stands in the same
// header as the type, so whoever includes the type also sees it.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrCreateOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrCreateOutcomeDto> {};
// Stops includers from instantiating the codec's members themselves. One source file must hold the
// matching `template struct` line, or the link can fail on missing symbols.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrCreateOutcomeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto>;
}  // namespace veltrix::record
