#pragma once
// The JSON value tree that decoders read and value encoders build. Numbers keep their
// class: unsigned integer, negative integer or float (a number written with a
// fraction or an exponent is a float, 1.0 included). An object holds each key once
// and yields its members in ascending byte order of the keys, whatever the order of
// insertion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrix::json {

class Value;
struct Member;

// Members sorted by the bytes of their keys (compared as unsigned bytes).
class Object {
 public:
  using const_iterator = std::vector<Member>::const_iterator;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Stores `value` under `key`; a value already there is replaced.
  void insert_or_assign(std::string key, Value value);
  // Stores `value` under `key` unless the key is present; false then, nothing changed.
  bool insert(std::string key, Value value);
  bool erase(std::string_view key);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const_iterator begin() const;
  const_iterator end() const;

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member>::iterator lower_bound(std::string_view key);
  std::vector<Member>::const_iterator lower_bound(std::string_view key) const;

  std::vector<Member> members_;
};

using Array = std::vector<Value>;

class Value {
 public:
  enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  // Numbers go through from_u64, from_i64 and from_f64, so that a number never turns
  // into a boolean by accident.
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  Value(T) = delete;

  static Value from_u64(std::uint64_t n);
  // A negative `n` is a negative integer, any other an unsigned one.
  static Value from_i64(std::int64_t n);
  static Value from_f64(double x);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_number() const {
    return kind() == Kind::unsigned_integer || kind() == Kind::negative_integer ||
           kind() == Kind::floating;
  }

  // Accessors of the held kind; calling one for another kind is a programming fault.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  double as_f64() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Any number as a double (integers converted, as a float field reads them).
  double number_as_f64() const;

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  // Alternative order is the order of Kind.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) = default;
};

inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

}  // namespace veltrix::json
