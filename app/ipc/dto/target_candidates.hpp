/*
 * Defines plain value types for target discovery and ties each one to a description of its wire
 * form. The structs carry data and compare member by member. A `record_of` specialization then
 * pairs each member with a name and a doc text, and `Codec` inherits its work from
 * `CompiledCodec`, which is declared here and instantiated in a single unit. A change to a struct
 * therefore has to be repeated in its description, and a new record needs the struct, the
 * description, the `Codec` specialization, the extern declaration and the matching instantiation.
 */
#pragma once
// The target-discovery records on the wire (module `veltrix_lib::ipc::dto::data_folder`):
// one proposed clone (`TargetCandidateDto`), the outcome of a scan
// (`ScanCandidatesDto`) and the verdict on a folder picked by hand for a context
// (`TargetPathValidationDto`). Written only. Origin URLs in them lose their credentials
// before they are built.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::data_folder {

inline constexpr const char* kDataFolderModule = "veltrix_lib::ipc::dto::data_folder";

// Equality covers all three strings, so the same clone matched under two contexts gives two
// unequal candidates.
struct TargetCandidateDto {
  std::string context_slug;
  std::string path;         // the clone's top folder, never its `.git`
  // Because this text is not normalised, two spellings of one origin compare unequal here. The
  // struct stores what it is given, so credentials must be gone before the field is filled.
  std::string matched_url;  // the origin before normalisation, without credentials
  friend bool operator==(const TargetCandidateDto&, const TargetCandidateDto&) = default;
};

struct ScanCandidatesDto {
  std::vector<TargetCandidateDto> candidates;
  // Independent of `candidates`: a scan that ran out of time can still carry the clones it had
  // found, so an empty list and a timeout are separate facts.
  bool timed_out = false;
  std::uint32_t folders_scanned = 0;
  friend bool operator==(const ScanCandidatesDto&, const ScanCandidatesDto&) = default;
};

// The variant is wrapped in a named struct so that `record_of` and `Codec` can be specialized on a
// type of its own. The alternatives without members carry no data beyond which case applies, so
// two of the same kind are equal.
struct TargetPathValidationDto {
  struct Ok {
    TargetCandidateDto candidate;
    friend bool operator==(const Ok&, const Ok&) = default;
  };
  struct NotADirectory {
    friend bool operator==(const NotADirectory&, const NotADirectory&) = default;
  };
  struct NotAGitClone {
    friend bool operator==(const NotAGitClone&, const NotAGitClone&) = default;
  };
  struct NoOriginUrl {
    friend bool operator==(const NoOriginUrl&, const NoOriginUrl&) = default;
  };
  struct NoOriginsRegistered {
    std::string context;
    friend bool operator==(const NoOriginsRegistered&, const NoOriginsRegistered&) = default;
  };
  // An empty registered set is reported as `NoOriginsRegistered` instead, which is what keeps the
  // promise on `registered`. The type does not enforce it; the code that builds the verdict must
  // pick the right case.
  struct NoMatch {
    std::string origin_raw;
    std::string origin_normalized;
    std::vector<std::string> registered;  // never empty
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };
  struct MatchesOtherContext {
    std::string matched;
    friend bool operator==(const MatchesOtherContext&, const MatchesOtherContext&) = default;
  };
  // `Ok` comes first, so a default-constructed verdict holds `Ok` with three empty strings: assign
  // `value` explicitly before use. Equality compares the active alternative first, then its
  // members. An alternative added here also needs a `variant` entry in the description below.
  std::variant<Ok, NotADirectory, NotAGitClone, NoOriginUrl, NoOriginsRegistered, NoMatch, MatchesOtherContext> value;
  friend bool operator==(const TargetPathValidationDto&, const TargetPathValidationDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::data_folder

namespace veltrix::record {

// A constrained partial specialization keeps `Self` dependent, so the lambda is instantiated only
// in units that use this description, not in every includer.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::TargetCandidateDto>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Names are string literals separate from the member pointers, so renaming a C++ member leaves
  // its string unchanged, and changing a string alters the described form.
  return record("TargetCandidateDto", veltrix_lib::ipc::dto::data_folder::kDataFolderModule,
                doc(" One target candidate: a git clone found by the discovery scan, or the clone of a\n"
                    " successful manual validation, with the context whose registered origin it matched."),
                field("context_slug", &T::context_slug,
                      " The slug of the context whose registered origin the clone matched, such as\n"
                      " \"brennick\"."),
                field("path", &T::path, " The absolute path of the clone's top-level folder (never its `.git` folder)."),
                field("matched_url", &T::matched_url,
                      " The clone's `origin` URL as written in its `.git/config`, before normalization,\n"
                      " without embedded credentials."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::ScanCandidatesDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // `candidates` nests `TargetCandidateDto`, so a change to that record's description also changes
  // what a scan result looks like.
  return record("ScanCandidatesDto", veltrix_lib::ipc::dto::data_folder::kDataFolderModule,
                doc(" The outcome of one background scan for target candidates."),
                field("candidates", &S::candidates,
                      " The clones found whose origin matched a registered origin, after the filter that\n"
                      " keeps only rows that can still be added."),
                field("timed_out", &S::timed_out,
                      " True when the scan reached its wall-clock cap of 30 seconds before it had walked\n"
                      " its whole search space; some clones may then be missing, and the interface\n"
                      " suggests adding them by hand."),
                field("folders_scanned", &S::folders_scanned,
                      " The number of folders the scan visited; shown only in the progress label."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::TargetPathValidationDto>
inline const auto record_of<Self> = [] {
  using V = Self;
  // The case is told by the `status` tag, whose value is the variant's name in snake case:
  // `NoMatch` becomes `no_match` and `NotADirectory` becomes `not_a_directory`. Renaming a variant
  // string therefore changes what readers must match on.
  return tagged_union(
      "TargetPathValidationDto", veltrix_lib::ipc::dto::data_folder::kDataFolderModule, &V::value,
      doc(" The verdict on a target folder picked by hand for a context. Each failure is a typed\n"
          " variant that the interface words in the user's language with the next action to take."),
      rename_all(snake_case), tag("status"),
      variant<typename V::Ok>("Ok",
                     " The clone's origin matches the context being configured: the candidate, ready to\n"
                     " be added as a target.",
                     field("candidate", &V::Ok::candidate, " The populated candidate.")),
      variant<typename V::NotADirectory>("NotADirectory", " The picked path is not a folder."),
      variant<typename V::NotAGitClone>("NotAGitClone",
                               " The folder has no `.git` folder (a worktree or other checkout whose `.git` is a\n"
                               " file fails here; `add_target` accepts any existing folder and is the way to add\n"
                               " such a checkout)."),
      variant<typename V::NoOriginUrl>("NoOriginUrl", " The clone has no `origin` URL configured."),
      variant<typename V::NoOriginsRegistered>(
          "NoOriginsRegistered",
          " The context being configured has no origins registered at all: register the clone's\n"
          " origin URL in that context first.",
          field("context", &V::NoOriginsRegistered::context, " The slug of the context being configured.")),
      variant<typename V::NoMatch>(
          "NoMatch",
          " The origin matches nothing registered; the raw and normalized origin beside the\n"
          " registered set let the user find a typo, another SSH form or a normalization surprise.",
          field("origin_raw", &V::NoMatch::origin_raw,
                " The origin URL as read from the clone's `.git/config`, without embedded credentials."),
          field("origin_normalized", &V::NoMatch::origin_normalized,
                " Its normalized match key, as the origins registry and `normalize_origin_preview`\n"
                " compute it."),
          field("registered", &V::NoMatch::registered,
                " The URLs registered for the context being configured; never empty.")),
      variant<typename V::MatchesOtherContext>(
          "MatchesOtherContext", " The origin matches a different context than the one being configured.",
          field("matched", &V::MatchesOtherContext::matched, " The slug of that other context.")));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in target_candidates_codecs.cpp.
namespace veltrix::record {
// This specialization must be visible before anything in a unit would instantiate the primary
// `Codec` for the type, so code that encodes the record has to include this header.
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::TargetCandidateDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetCandidateDto> {};
// Stops includers from instantiating the codec's non-inline members themselves. Exactly one unit
// must hold the matching definition without `extern`; leaving it out shows up as unresolved
// symbols at link time.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetCandidateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::ScanCandidatesDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::ScanCandidatesDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::ScanCandidatesDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::TargetPathValidationDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetPathValidationDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetPathValidationDto>;
}  // namespace veltrix::record
