/*
 * Carries front matter between the core and an editor in both directions. A reading lists the
 * top-level keys with their values and line ranges, or says why the text is refused; the editor
 * then sends one edit per key and gets the whole text back. A `rewrite` member in the key, reading
 * and patch types gives the reason for printing more than the changed lines, and null means that
 * patching is enough. The descriptors in the second namespace hold the wire names and the meaning
 * of each field.
 */
#pragma once
// The answer of `read_front_matter`: an artifact text's front matter as the core reads
// it; the edits of `patch_front_matter` and its answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

// `type` decides where the value is: a scalar's is in `text`, a list's scalar entries are in
// `items`. Entries that are themselves lists or maps are not in `items`, so a position there need
// not be the position in the file.
struct FrontMatterKeyDto {
  std::string key;
  // A plain string, so the compiler does not hold it to the eight words of the descriptor; whoever
  // fills it must use one of them exactly.
  std::string type;
  std::string text;
  std::vector<std::string> items;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  std::optional<std::string> rewrite;
  friend bool operator==(const FrontMatterKeyDto&, const FrontMatterKeyDto&) = default;
};

struct FrontMatterRefusalDto {
  std::string message;
  std::optional<std::uint32_t> line;
  std::optional<std::string> key;
  friend bool operator==(const FrontMatterRefusalDto&, const FrontMatterRefusalDto&) = default;
};

// The defaults describe a text without front matter: not found, no keys, no refusal. An empty
// `keys` alone does not say that, so check `found` and `refusal` as well.
struct FrontMatterReadingDto {
  bool found = false;
  std::vector<FrontMatterKeyDto> keys;
  std::optional<FrontMatterRefusalDto> refusal;
  std::optional<std::string> rewrite;
  friend bool operator==(const FrontMatterReadingDto&, const FrontMatterReadingDto&) = default;
};

// Absent and empty are different things. An empty `text` writes an empty text and an empty `items`
// writes an empty list, but an edit with nothing except `key` removes the key, so a value lost on
// the way here becomes a deletion.
struct FrontMatterEditDto {
  std::string key;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> items;
  std::optional<std::string> yaml;
  // JSON text inside a string: the four characters `null` are a value to write, while an absent
  // member is no value at all.
  std::optional<std::string> json;
  std::optional<std::string> json_base;
  friend bool operator==(const FrontMatterEditDto&, const FrontMatterEditDto&) = default;
};

struct FrontMatterPatchDto {
  // Line breaks come back as line feeds, so a file with CRLF breaks differs from this text even on
  // lines that no edit touched.
  std::string text;
  std::optional<std::string> rewrite;
  friend bool operator==(const FrontMatterPatchDto&, const FrontMatterPatchDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FrontMatterKeyDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  // There is no `rename_all` in this family: the first argument of each `field` is the wire name
  // as it stands, so `first_line` is sent as "first_line".
  return record("FrontMatterKeyDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One top-level key of a front matter as the core reads it."),
                field("key", &K::key, " The key's text."),
                field("type", &K::type,
                      " The type the core gives the value: \"null\", \"boolean\", \"integer\", \"float\", \"text\",\n"
                      " \"list\", \"map\", or \"refused\" for a scalar whose tag the core refuses."),
                field("text", &K::text, " A scalar's text as a declared text field takes it, spelled as written."),
                field("items", &K::items, " The texts of a list's scalar items."),
                field("first_line", &K::first_line, " The file line of the key, 1-based."),
                field("last_line", &K::last_line, " The file line of the value's last character, 1-based."),
                field("rewrite", &K::rewrite,
                      " Why a `json` edit of one entry of this list or map prints the whole value anew in block\n"
                      " style: \"flow\" (written in `[…]` or `{…}`); null when only the changed entries are written."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FrontMatterRefusalDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("FrontMatterRefusalDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" Why the core does not read the text: what a save of it answers."),
                field("message", &R::message, " The reader's message, as the save's parse error gives it."),
                field("line", &R::line, " The file line the message names, 1-based, when it names one."),
                field("key", &R::key, " The key whose lines hold that line, when one does."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FrontMatterReadingDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  // This `rewrite` concerns a field edit of any key, since the cause lies in the front matter as a
  // whole; the one in `FrontMatterKeyDto` concerns only `json` edits within that key's value.
  return record("FrontMatterReadingDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" The `read_front_matter` result: an artifact text's front matter as the core reads it."),
                field("found", &F::found,
                      " Whether the text has a front matter after its byte-order mark, if any (a flow's or a\n"
                      " context's whole text is YAML; a memory has none)."),
                field("keys", &F::keys, " The top-level keys in the order written."),
                field("refusal", &F::refusal, " The core's refusal of the text, or null when it reads."),
                field("rewrite", &F::rewrite,
                      " Why a field edit prints the front matter whole instead of patching the edited key's lines:\n"
                      " \"flowMap\" (one `{…}` map) or \"complexKey\" (a key that is not a plain text); null when it\n"
                      " patches."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FrontMatterEditDto>
inline const auto record_of<Self> = [] {
  using E = Self;
  // With `json_base` `{"a":1,"b":2}` and `json` `{"a":1,"b":3}`, only `b` is written and `a` keeps
  // its lines. A key `c` that the file has but neither text mentions stays, because the editor
  // never held it.
  return record("FrontMatterEditDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One key's new value in a field edit. With none of `text`, `items`, `yaml` and `json` the key is\n"
                    " removed."),
                field("key", &E::key, " The top-level key."),
                field("text", &E::text, " A text, written in the old value's style where it can carry it."),
                field("items", &E::items, " A list of texts; an item kept from the old list keeps its form."),
                field("yaml", &E::yaml,
                      " YAML as typed: kept when it reads as one value on one line other than a text (`[a, b]`,\n"
                      " `true`), else written as a text."),
                field("json", &E::json,
                      " A list, a map or a scalar as JSON text, its maps in the order written: a text as `text` is,\n"
                      " anything else printed in block style under the key."),
                field("json_base", &E::json_base,
                      " With `json`, the value the editor read at the key, in the same form: only what differs\n"
                      " from it is written, an entry or field equal in both keeping the file's lines and keys the\n"
                      " editor does not hold staying; a changed entry of a block list or map is written alone."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::FrontMatterPatchDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  // "alias" and "patch" depend on the edits, so a reading cannot announce them: null in
  // `FrontMatterReadingDto::rewrite` does not promise null here.
  return record("FrontMatterPatchDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" The `patch_front_matter` result: the whole text with the edits written."),
                field("text", &P::text, " The text, line breaks written as line feeds."),
                field("rewrite", &P::rewrite,
                      " Why the front matter was printed whole rather than patched: \"flowMap\", \"complexKey\",\n"
                      " \"alias\" (an edited value shared through an anchor) or \"patch\" (no patch reads back as\n"
                      " the edited keys); null for a patch."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in front_matter_codecs.cpp.
namespace veltrix::record {
// As each type's `Codec` derives from the compiled one and adds nothing, callers use `Codec` alike
// for these records and for any other type.
template <>
struct Codec<veltrix_lib::ipc::dto::FrontMatterKeyDto> : CompiledCodec<veltrix_lib::ipc::dto::FrontMatterKeyDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterKeyDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FrontMatterRefusalDto> : CompiledCodec<veltrix_lib::ipc::dto::FrontMatterRefusalDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterRefusalDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FrontMatterReadingDto> : CompiledCodec<veltrix_lib::ipc::dto::FrontMatterReadingDto> {};
// The reading holds keys and a refusal by value, and their `Codec` specializations stand above so
// that its own codec can use them.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterReadingDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FrontMatterEditDto> : CompiledCodec<veltrix_lib::ipc::dto::FrontMatterEditDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterEditDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::FrontMatterPatchDto> : CompiledCodec<veltrix_lib::ipc::dto::FrontMatterPatchDto> {};
// Each `extern template` line of this group needs its counterpart in front_matter_codecs.cpp; add
// or remove the two together.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterPatchDto>;
}  // namespace veltrix::record
