/*
 * Pairs plain value types with descriptors that give them their wire form. Each enum or struct of
 * the first namespace has a `record_of` specialization that binds wire names to its enumerators or
 * members, and a `Codec` specialization at the end through which readers and writers of records
 * reach it. The two unions keep their case in a `std::variant` named `value`, and the descriptor
 * adds a `status` tag that tells the cases apart. A new type therefore needs its definition, its
 * descriptor, its `Codec` with the `extern template` line, and an instantiation in
 * data_folder_codecs.cpp.
 */
#pragma once
// The answers the interface gets about the data folder before it shows a workspace:
// what the saved selection is and whether it can be trusted (`DataFolderBootDto`),
// whether a picked folder is an acceptable data clone (`DataFolderValidationDto`), and
// how the program's version compares with the clone's (`VersionDriftDto`). Written
// only; every failure the interface branches on is a variant or a code, never a text.
#include <string>
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::data_folder {

// The module of these records, shared with app/ipc/dto/target_candidates.hpp.
inline constexpr const char* kBootRecordsModule = "veltrix_lib::ipc::dto::data_folder";

// The names reach the wire through the descriptor's strings, not through these enumerators, so
// `MissingSelection` is sent as "missing_selection". An enumerator added here also needs its
// `unit` there, or it has no wire name.
enum class DataFolderRecoveryReasonDto {
  Unreadable,
  Invalid,
  Incompatible,
  MissingSelection,
  SelectionChanged,
  CloneChanged,
  CloneUnavailable,
  Unavailable,
};

// The empty case structs carry no data; the alternative held by `value` is the whole message.
// Their defaulted comparisons let the variant, and so the entire answer, be compared with `==`.
struct DataFolderBootDto {
  struct Unselected {
    friend bool operator==(const Unselected&, const Unselected&) = default;
  };
  struct Selected {
    // Once a character has been replaced the text no longer names the folder on disk, so use the
    // path for display and do not open files with it.
    std::string path;  // not valid Unicode: U+FFFD
    // Starts false, so a `Selected` filled with nothing but a path still asks for activation
    // before the workspace is shown.
    bool mounted = false;
    friend bool operator==(const Selected&, const Selected&) = default;
  };
  struct RecoveryRequired {
    // The start value is `Unavailable`, not the enum's first value `Unreadable`: a reason left
    // unset does not claim that a file could not be read.
    DataFolderRecoveryReasonDto reason = DataFolderRecoveryReasonDto::Unavailable;
    friend bool operator==(const RecoveryRequired&, const RecoveryRequired&) = default;
  };
  // A default-constructed answer holds the first alternative, `Unselected`. Code that means a
  // recovery must assign `RecoveryRequired` explicitly, and reordering the alternatives would
  // change that default.
  std::variant<Unselected, Selected, RecoveryRequired> value;
  friend bool operator==(const DataFolderBootDto&, const DataFolderBootDto&) = default;
};

// The exact condition behind each value is written in its `unit` below; keep the two in step,
// since the interface chooses its message by this value and not by `detail`.
enum class StructuralFailKindDto { MissingDataContexts, NotAGitClone, NoOriginRemote, UnsupportedOriginProtocol };

enum class LsRemoteFailKindDto { AuthFailed, NetworkFailed, PathEncoding, IoError };

// Success carries the URL and both failures carry a `reason` with a `detail`. The failures stay
// separate cases because a structural one needs another folder or a changed clone, while the other
// may pass on a retry.
struct DataFolderValidationDto {
  struct Ok {
    // Stored as given: nothing in this type trims the URL or removes credentials, so both must be
    // done before the member is filled.
    std::string repo_url;
    friend bool operator==(const Ok&, const Ok&) = default;
  };
  struct StructuralFail {
    StructuralFailKindDto reason = StructuralFailKindDto::MissingDataContexts;
    // The same rule holds here: a URL placed in this text must already be without its credentials,
    // because the text goes to the interface unchanged.
    std::string detail;
    friend bool operator==(const StructuralFail&, const StructuralFail&) = default;
  };
  struct NetworkAuthFail {  // only `io_error`: git did not answer about the origin
    // The default differs from the one value that is sent, so code building this case sets
    // `IoError` itself.
    LsRemoteFailKindDto reason = LsRemoteFailKindDto::NetworkFailed;
    std::string detail;
    friend bool operator==(const NetworkAuthFail&, const NetworkAuthFail&) = default;
  };
  // A default-constructed value holds `Ok` with an empty `repo_url`, which reads as acceptance.
  // Build the answer from a chosen case and do not fill in a default one later.
  std::variant<Ok, StructuralFail, NetworkAuthFail> value;
  friend bool operator==(const DataFolderValidationDto&, const DataFolderValidationDto&) = default;
};

enum class VersionDriftStatusDto { InSync, ExeBehind, ExeAhead, Unrecorded };

struct VersionDriftDto {
  std::string exe_version;
  std::string repo_version;
  // Starts at `InSync`, a state that keeps the banner hidden. The member is not computed from the
  // two strings, so whoever fills them must set it as well.
  VersionDriftStatusDto drift = VersionDriftStatusDto::InSync;
  friend bool operator==(const VersionDriftDto&, const VersionDriftDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::data_folder

namespace veltrix::record {

// A constrained partial specialization with the type as parameter `Self` keeps the lambda's
// contents dependent: the descriptor is instantiated only where `record_of` is used for this type.
// A full specialization would be built in every file that includes the header.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::DataFolderRecoveryReasonDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // Each `unit` pairs a string with an enumerator by hand and the compiler does not check that
  // they match. `rename_all(snake_case)` turns "CloneChanged" into "clone_changed", so renaming a
  // string changes the wire format while renaming an enumerator does not.
  return closed_set("DataFolderRecoveryReasonDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule,
                    doc(" Safe recovery copy uses these variants, never file contents or error text."),
                    rename_all(snake_case), unit("Unreadable", R::Unreadable), unit("Invalid", R::Invalid),
                    unit("Incompatible", R::Incompatible), unit("MissingSelection", R::MissingSelection),
                    unit("SelectionChanged", R::SelectionChanged), unit("CloneChanged", R::CloneChanged),
                    unit("CloneUnavailable", R::CloneUnavailable), unit("Unavailable", R::Unavailable));
}();

// `B` depends on the template parameter, which is why the case types need `typename` inside the
// `variant` arguments.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::DataFolderBootDto>
inline const auto record_of<Self> = [] {
  using B = Self;
  // `&B::value` tells the descriptor which member holds the `std::variant`, and the cases are
  // listed in the order of its alternatives. The tag `status` is "unselected", "selected" or
  // "recovery_required"; the empty strings are cases without a description of their own.
  return tagged_union("DataFolderBootDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule, &B::value,
                      doc(" Boot distinguishes an unused profile from a selection that needs recovery.\n"
                          " `mounted: false` requires explicit activation before exposing the workspace,\n"
                          " and a recovery result must never be rendered as the first-use wizard."),
                      rename_all(snake_case), tag("status"), variant<typename B::Unselected>("Unselected", ""),
                      variant<typename B::Selected>("Selected", "", field("path", &B::Selected::path),
                                           field("mounted", &B::Selected::mounted)),
                      variant<typename B::RecoveryRequired>("RecoveryRequired", "",
                                                   field("reason", &B::RecoveryRequired::reason)));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::StructuralFailKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  return closed_set(
      "StructuralFailKindDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule,
      doc(" Why a picked folder is not a usable data clone."), rename_all(snake_case),
      unit("MissingDataContexts", K::MissingDataContexts,
           " The folder `contexts` directly inside the picked folder is missing or not a folder."),
      unit("NotAGitClone", K::NotAGitClone,
           " The folder `.git` inside the picked folder is missing or not a folder (a `.git`\n"
           " file, as in a linked worktree, does not count)."),
      unit("NoOriginRemote", K::NoOriginRemote,
           " `git remote get-url origin` failed or printed nothing: the clone has no `origin`."),
      unit("UnsupportedOriginProtocol", K::UnsupportedOriginProtocol,
           " `origin` begins with none of \"https://\", \"ssh://\" and \"git@\" (exact, case-sensitive)."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::LsRemoteFailKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  // `NetworkFailed` takes what the narrower reasons do not: error output holding "403" belongs to
  // `AuthFailed`, whereas a timeout with none of the listed words belongs here. The string
  // "IoError" becomes the `io_error` that the validation descriptor mentions.
  return closed_set(
      "LsRemoteFailKindDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule,
      doc(" Why a probe of the remote failed. Never sent: no probe runs, and its outcome could\n"
          " not change the validation."),
      rename_all(snake_case),
      unit("AuthFailed", K::AuthFailed, " git's error output matched \"401\", \"403\" or \"authentication\"."),
      unit("NetworkFailed", K::NetworkFailed,
           " The catch-all: name resolution failed, the probe timed out or the server was unreachable."),
      unit("PathEncoding", K::PathEncoding, " The candidate path is not valid UTF-8."),
      unit("IoError", K::IoError, " The git program cannot be started at all."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::DataFolderValidationDto>
inline const auto record_of<Self> = [] {
  using V = Self;
  // Both failure cases use the field names `reason` and `detail`, but `reason` has a different
  // enum in each. A reader must therefore look at `status` first: "structural_fail" leads to
  // `StructuralFailKindDto` and "network_auth_fail" to `LsRemoteFailKindDto`.
  return tagged_union(
      "DataFolderValidationDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule, &V::value,
      doc(" Whether a folder picked in the first-run wizard is an acceptable data clone. Every\n"
          " domain failure is a variant; `detail` is for display only, the interface branches on\n"
          " `reason`."),
      rename_all(snake_case), tag("status"),
      variant<typename V::Ok>("Ok", " The folder is a data clone whose `origin` is an HTTPS or SSH URL.",
                     field("repo_url", &V::Ok::repo_url,
                           " The `origin` URL, trimmed, without credentials, for the wizard to show.")),
      variant<typename V::StructuralFail>(
          "StructuralFail", " A structural check failed: the folder is not a usable data clone.",
          field("reason", &V::StructuralFail::reason, " Which check failed."),
          field("detail", &V::StructuralFail::detail,
                " A short text for display, such as the missing path or the unsupported URL\n"
                " (without credentials); never git's own output.")),
      variant<typename V::NetworkAuthFail>(
          "NetworkAuthFail",
          " git did not answer about the origin (`io_error`): it could not start, failed or ran\n"
          " out of time; a retry may pass.",
          field("reason", &V::NetworkAuthFail::reason, " Why the probe failed."),
          field("detail", &V::NetworkAuthFail::detail, " A short text for display.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::VersionDriftStatusDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Two of the four values keep the banner hidden, so a test for showing it has to name
  // `ExeBehind` and `ExeAhead`; testing for "not `InSync`" would also show it for a clone without
  // a manifest.
  return closed_set("VersionDriftStatusDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule,
                    doc(" How the program's version compares with the clone's."), rename_all(snake_case),
                    unit("InSync", S::InSync, " The two versions are equal: the banner stays hidden."),
                    unit("ExeBehind", S::ExeBehind, " The program is older than the clone declares."),
                    unit("ExeAhead", S::ExeAhead, " The program is newer than the clone declares."),
                    unit("Unrecorded", S::Unrecorded,
                         " The clone holds no manifest, so it declares no version: the banner stays hidden."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::data_folder::VersionDriftDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  // Byte order is not version order. With program "0.10.0" and clone "0.9.0" the first difference
  // is '1' against '9', so the program counts as behind; "1.0" and "1.0.0" are unequal although a
  // version parser might treat them alike.
  return record("VersionDriftDto", veltrix_lib::ipc::dto::data_folder::kBootRecordsModule,
                doc(" The program's version against the one the data clone's manifest declares."),
                field("exe_version", &D::exe_version, " The program's own version, fixed at build time."),
                field("repo_version", &D::repo_version, " The version the clone's manifest declares, as written."),
                field("drift", &D::drift,
                      " String equality and byte-wise lexicographic order, without parsing the\n"
                      " versions: the banner is only a soft warning."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in data_folder_codecs.cpp.
namespace veltrix::record {
// This specialization must be visible before anything uses `Codec` for the type, otherwise the
// general template would be picked. Keeping it in the type's own header guarantees that for every
// includer.
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::DataFolderRecoveryReasonDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderRecoveryReasonDto> {};
// Stops includers from instantiating the codec's non-inline members themselves; they link against
// the single copy in data_folder_codecs.cpp. Without the matching line there, the first use ends
// in an undefined symbol.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderRecoveryReasonDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::DataFolderBootDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderBootDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderBootDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::StructuralFailKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::StructuralFailKindDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::StructuralFailKindDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::LsRemoteFailKindDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::LsRemoteFailKindDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::LsRemoteFailKindDto>;
// The two reason enums have their `Codec` above this one, so the union's codec finds the
// specialized forms for its `reason` fields.
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::DataFolderValidationDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderValidationDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderValidationDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::VersionDriftStatusDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftStatusDto>;
// Follows the codec of `VersionDriftStatusDto` for the same reason: the record holds that enum in
// `drift`.
template <>
struct Codec<veltrix_lib::ipc::dto::data_folder::VersionDriftDto>
    : CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftDto>;
}  // namespace veltrix::record
