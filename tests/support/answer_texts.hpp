#pragma once
// Expected answer texts shared by the command tests: a JSON string, the hash a save
// reports, the "saved" answer for the bytes written, and the repository gate's refusal;
// and how often a part stands in an answer or a log.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/content_hash.hpp"
#include "core/json/writer.hpp"

namespace veltrix::testing {

inline std::string json_text(std::string_view text) {
  std::string out;
  veltrix::json::append_string(out, text);
  return out;
}

inline std::string hash_of(std::string_view text) { return veltrix::file_hash_for_sync(text); }

inline std::string saved(std::string_view text) {
  return R"({"status":"saved","hash":")" + hash_of(text) + "\"}";
}

// {"kind":"repository_access","reason":<reason>}, as a refused command answers.
inline std::string repository_refusal(std::string_view reason) {
  return R"({"kind":"repository_access","reason":)" + json_text(reason) + "}";
}

// Places where `part` starts in `text`, overlapping ones included.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace veltrix::testing
