/*
 * Keeps an object's members in one vector sorted by key, and builds numbers in the class that
 * their source type and sign call for. Lookup, insertion and erasure all start from lower_bound,
 * which gives either the key's member or the place where it belongs, so the order holds and no key
 * is stored twice. A pointer from find lasts only until a member is next added or erased, since
 * either may move the others.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <utility>

namespace veltrix::json {

// std::string_view compares through char_traits<char>, which orders bytes as unsigned
// char: exactly the byte order the objects promise.
std::vector<Member>::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

std::vector<Member>::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

const Value* Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

// The search ends before `key` is moved from, and its iterator still serves the insert because
// nothing changes the vector in between.
void Object::insert_or_assign(std::string key, Value value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  members_.insert(it, Member{std::move(key), std::move(value)});
}

bool Object::insert(std::string key, Value value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->key == key) return false;
  members_.insert(it, Member{std::move(key), std::move(value)});
  return true;
}

bool Object::erase(std::string_view key) {
  auto it = lower_bound(key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

// Sorted members make a plain element-wise comparison independent of insertion order.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value Value::from_u64(std::uint64_t n) {
  Value v;
  v.data_ = n;
  return v;
}

Value Value::from_i64(std::int64_t n) {
  Value v;
  if (n < 0) {
    v.data_ = n;
  } else {
    // Zero and above are stored unsigned, so 5 from here equals 5 from from_u64; the variant
    // compares unequal across alternatives.
    v.data_ = static_cast<std::uint64_t>(n);
  }
  return v;
}

Value Value::from_f64(double x) {
  Value v;
  v.data_ = x;
  return v;
}

// An integer beyond 2^53 in magnitude may round. A value that is no number gives 0.0 instead of
// throwing.
double Value::number_as_f64() const {
  switch (kind()) {
    case Kind::unsigned_integer: return static_cast<double>(as_u64());
    case Kind::negative_integer: return static_cast<double>(as_i64());
    case Kind::floating: return as_f64();
    case Kind::null:
    case Kind::boolean:
    case Kind::string:
    case Kind::array:
    case Kind::object: return 0.0;
  }
  std::unreachable();
}

}  // namespace veltrix::json
