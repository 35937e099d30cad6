/*
 * Implements the ordered mapping, the normalising of unsigned integers and the text key used for
 * uniqueness tests. Lookups compare whole values one by one, while identity_key flattens a value
 * recursively into one string that a hash can hold.
 */
#include "core/yaml/value.hpp"

#include <charconv>
#include <limits>

namespace veltrix::yaml {

// Defined here because MappingEntry is still incomplete where the header declares Mapping.
Mapping::Mapping() = default;
Mapping::Mapping(const Mapping&) = default;
Mapping::Mapping(Mapping&&) noexcept = default;
Mapping& Mapping::operator=(const Mapping&) = default;
Mapping& Mapping::operator=(Mapping&&) noexcept = default;
Mapping::~Mapping() = default;

const MappingEntry* Mapping::begin() const { return entries_.data(); }
const MappingEntry* Mapping::end() const { return entries_.data() + entries_.size(); }
// An index past the end throws std::out_of_range.
const MappingEntry& Mapping::operator[](std::size_t index) const { return entries_.at(index); }

// Equality includes the held type, so the integer 1 does not find a key 1.0. The returned pointer
// may dangle after a later set or append, since the vector can reallocate.
const Value* Mapping::find(const Value& key) const {
  for (const auto& entry : entries_)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

const Value* Mapping::find(std::string_view text_key) const {
  // Keys of other types are skipped: looking up "5" does not find the integer key 5.
  for (const auto& entry : entries_)
    if (const auto* text = entry.key.as_string(); text && *text == text_key) return &entry.value;
  return nullptr;
}

void Mapping::set(Value key, Value value) {
  for (auto& entry : entries_) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  append(std::move(key), std::move(value));
}

void Mapping::append(Value key, Value value) {
  entries_.push_back(MappingEntry{std::move(key), std::move(value)});
}

// Order counts: the same entries in another order compare unequal.
bool operator==(const Mapping& a, const Mapping& b) { return a.entries_ == b.entries_; }

Value::Value(std::uint64_t u) {
  // 9223372036854775807 is still stored signed and 9223372036854775808 is the first to stay
  // unsigned. Without this, equal numbers could sit in different alternatives and compare unequal.
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    data_ = static_cast<std::int64_t>(u);
  else
    data_ = u;
}

namespace {

// Each kind has its own lead character and a definite end, so neighbouring items cannot run
// together: the sequence of "a" and 5 becomes [s1:ai5;].
void append_identity(std::string& out, const Value& value) {
  struct Visitor {
    std::string& out;
    void operator()(Null) { out += 'n'; }
    void operator()(bool b) { out += b ? "bt" : "bf"; }
    void operator()(std::int64_t i) { out += 'i' + std::to_string(i) + ';'; }
    void operator()(std::uint64_t u) { out += 'i' + std::to_string(u) + ';'; }
    void operator()(double d) {
      // The shortest form of a double that reads back exactly takes at most 24 characters, so the
      // buffer suffices.
      char buffer[32];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
      out += 'f';
      out.append(buffer, result.ptr);
      out += ';';
    }
    // The length prefix lets a text contain ";" or "]" without being mistaken for structure.
    void operator()(const std::string& s) { out += 's' + std::to_string(s.size()) + ':' + s; }
    void operator()(const Sequence& seq) {
      out += '[';
      for (const auto& item : seq) append_identity(out, item);
      out += ']';
    }
    void operator()(const Mapping& map) {
      out += '{';
      for (const auto& entry : map) {
        append_identity(out, entry.key);
        append_identity(out, entry.value);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, value.data());
}

}  // namespace

std::string identity_key(const Value& value) {
  std::string out;
  append_identity(out, value);
  return out;
}

}  // namespace veltrix::yaml
