#pragma once
// A generic YAML value: null, boolean, integer, float, text, sequence or an
// insertion-ordered mapping with unique keys. Records keep their undeclared keys in
// it and the emitter writes it; tags, styles and comments are not part of a value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrix::yaml {

class Value;
struct MappingEntry;

// An insertion-ordered mapping. Lookup is linear: the mappings of artifact files
// are small, and bulk construction from a document checks uniqueness with a hash.
class Mapping {
 public:
  Mapping();
  Mapping(const Mapping&);
  Mapping(Mapping&&) noexcept;
  Mapping& operator=(const Mapping&);
  Mapping& operator=(Mapping&&) noexcept;
  ~Mapping();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const MappingEntry* begin() const;
  const MappingEntry* end() const;
  const MappingEntry& operator[](std::size_t index) const;

  // The value under `key`, or null when the key is absent.
  const Value* find(const Value& key) const;
  const Value* find(std::string_view text_key) const;
  const Value* find(const char* text_key) const { return find(std::string_view(text_key)); }

  // Puts `key`: a present key keeps its place and takes the new value, a new key
  // goes last.
  void set(Value key, Value value);
  // Appends without looking for `key`; the caller guarantees it is not present.
  void append(Value key, Value value);

  friend bool operator==(const Mapping& a, const Mapping& b);

 private:
  std::vector<MappingEntry> entries_;
};

using Sequence = std::vector<Value>;
struct Null {
  friend bool operator==(Null, Null) { return true; }
};

class Value {
 public:
  // Non-negative integers are held as `std::int64_t`; `std::uint64_t` only above
  // its range, so that one number has one form.
  using Data = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string,
                            Sequence, Mapping>;

  Value() = default;
  Value(Null) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(std::int64_t{i}) {}
  Value(std::int64_t i) : data_(i) {}
  Value(std::uint64_t u);
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Sequence s) : data_(std::move(s)) {}
  Value(Mapping m) : data_(std::move(m)) {}

  const Data& data() const { return data_; }
  bool is_null() const { return std::holds_alternative<Null>(data_); }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Sequence* as_sequence() const { return std::get_if<Sequence>(&data_); }
  const Mapping* as_mapping() const { return std::get_if<Mapping>(&data_); }
  bool is_true() const { return as_bool() != nullptr && *as_bool(); }

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  Data data_;
};

struct MappingEntry {
  Value key;
  Value value;
  friend bool operator==(const MappingEntry&, const MappingEntry&) = default;
};

// A text that identifies a value for uniqueness tests: equal values, equal keys.
std::string identity_key(const Value& value);

}  // namespace veltrix::yaml
