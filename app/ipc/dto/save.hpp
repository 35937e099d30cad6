#pragma once
// The answers of `load` and `save`: the loaded file `LoadedArtifact` and the outcome
// of a save attempt `SaveOutcome`, tagged by "status". Written only; the JSON text,
// the debug text (`create_artifact` reports an unexpected outcome with it) and the
// typed descriptions come from the descriptors below.
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/findings.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

// Every ordinary end of a save, refusals included; nothing was written unless Saved, or
// ValidationFailed of a conflict resolution (`pr_save_resolution`), which writes first.
struct SaveOutcome {
  struct Saved {
    double mtime_ms;                    // after the write, ms since the Unix epoch
    std::vector<FindingDto> warnings;   // the soft findings of the saved text
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  struct ParseError {
    std::string message;
    friend bool operator==(const ParseError&, const ParseError&) = default;
  };
  struct ValidationFailed {
    std::vector<FindingDto> findings;  // hard and soft
    friend bool operator==(const ValidationFailed&, const ValidationFailed&) = default;
  };
  struct Conflict {
    double disk_mtime_ms;
    std::string disk_text;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  struct RepoMissing {
    std::string message;  // which data-folder precondition failed
    friend bool operator==(const RepoMissing&, const RepoMissing&) = default;
  };
  std::variant<Saved, ParseError, ValidationFailed, Conflict, RepoMissing> value;
  friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// A file's raw text and its modification time in ms since the Unix epoch, which a
// later save hands back as the expected time; the keys travel as "text", "mtimeMs".
struct LoadedArtifact {
  std::string text;
  double mtime_ms = 0.0;
  friend bool operator==(const LoadedArtifact&, const LoadedArtifact&) = default;
};

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::SaveOutcome>
inline const auto record_of<Self> = [] {
  using S = Self;
  return tagged_union(
      "SaveOutcome", veltrix_lib::ipc::dto::kArtifactsModule, &S::value,
      doc(" The `save` command result — the domain outcome of a save attempt.\n"
          "\n"
          " Every non-exceptional result is a variant here, not an `Err`: a parse\n"
          " failure, a hard-validation failure, and a stale-mtime conflict are all data\n"
          " the frontend acts on."),
      rename_all(snake_case), tag("status"),
      variant<typename S::Saved>("Saved",
                        " The verbatim bytes were written. Carries the post-write mtime and any\n"
                        " soft validation findings.",
                        field("mtime_ms", &S::Saved::mtime_ms,
                              " The file's new mtime, milliseconds since the Unix epoch."),
                        field("warnings", &S::Saved::warnings,
                              " Soft validation findings — surfaced as warnings, not blocking.")),
      variant<typename S::ParseError>("ParseError",
                             " The submitted text does not parse; nothing was written. The save parses\n"
                             " before touching disk regardless of any canvas-side check, so this is\n"
                             " the floor behind the frontend's parse-error save gate: removing it\n"
                             " would let any save path persist unparseable content.",
                             field("message", &S::ParseError::message, " The parse-failure message.")),
      variant<typename S::ValidationFailed>("ValidationFailed", " Hard validation failed; nothing was written.",
                                   field("findings", &S::ValidationFailed::findings,
                                         " Every validation finding, hard and soft.")),
      variant<typename S::Conflict>("Conflict", " The file changed on disk since it was loaded; nothing was written.",
                           field("disk_mtime_ms", &S::Conflict::disk_mtime_ms,
                                 " The current on-disk mtime, milliseconds since the Unix epoch."),
                           field("disk_text", &S::Conflict::disk_text, " The current on-disk text.")),
      variant<typename S::RepoMissing>(
          "RepoMissing",
          " The data repo precondition failed — no folder is bound, the root no\n"
          " longer exists, or `<root>/.git` is not a directory (absent, or not a\n"
          " git repo any more). Nothing was written; the save guard refuses to\n"
          " silently recreate a bare tree or write outside any repo. Without it,\n"
          " `create_dir_all` would rebuild a moved / deleted root as a bare non-git\n"
          " tree, and an empty data root (no folder bound) would resolve the\n"
          " relative path into the process working directory; both corrupt data.\n"
          " The frontend's `useSaveArtifact` shows the message in a toast that\n"
          " never auto-dismisses and marks the data folder invalid (the app shell\n"
          " then shows the data-folder wizard). Direct `commands.save` callers get\n"
          " neither and must handle this outcome themselves (the three-way resolver\n"
          " toasts stickily, the cascading rename throws it as a post-rename error,\n"
          " the category reassign aborts and reports it inline), or a save into a\n"
          " vanished repo fails silently.",
          field("message", &S::RepoMissing::message, " A human-readable explanation (which precondition failed).")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::LoadedArtifact>
inline const auto record_of<Self> = [] {
  using L = Self;
  return record("LoadedArtifact", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" The `load` command result — an artifact's raw file text and mtime."), rename_all(camel_case),
                field("text", &L::text, " The file's raw text, verbatim."),
                field("mtime_ms", &L::mtime_ms, " The file's last-modified time, milliseconds since the Unix epoch."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in save_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::SaveOutcome> : CompiledCodec<veltrix_lib::ipc::dto::SaveOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::SaveOutcome>;
template <>
struct Codec<veltrix_lib::ipc::dto::LoadedArtifact> : CompiledCodec<veltrix_lib::ipc::dto::LoadedArtifact> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::LoadedArtifact>;
}  // namespace veltrix::record
