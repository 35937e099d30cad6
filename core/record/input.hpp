#pragma once
// What a decoder reads: a JSON value, either as it came from the reader or as
// buffered content, the form in which a tagged record's members were set aside
// before its variant is decoded. The two differ only where decoding rules say so
// (a long sequence's message, a tag given as a number, a unit given as an empty
// map). A view may also be the rest of a tagged record: its object without the tag
// member, or its array without the first element. Any view may name a JSON null
// "unit value" instead of "null" in its messages; the views taken from it do too.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/render.hpp"
#include "core/json/value.hpp"

namespace veltrix::record {

enum class Source { value, buffered };

class Input {
 public:
  Input(const json::Value& value, Source source) : value_(&value), source_(source) {}

  // The members of this map but `tag`, as buffered content.
  Input rest_of_object(std::string_view tag) const {
    Input in = child(*value_, Source::buffered);
    in.skip_key_ = tag;
    in.has_skip_ = value_->as_object().contains(tag);
    return in;
  }
  // The elements of this non-empty sequence after the first, as buffered content.
  Input rest_of_array() const {
    Input in = child(*value_, Source::buffered);
    in.offset_ = 1;
    return in;
  }
  // A view of `value` (a member or element of this one) in this view's naming.
  Input child(const json::Value& value, Source source) const {
    Input in(value, source);
    in.null_is_unit_ = null_is_unit_;
    return in;
  }
  // The same view, naming a null "unit value".
  Input naming_null_unit() const {
    Input in = *this;
    in.null_is_unit_ = true;
    return in;
  }

  Source source() const { return source_; }
  bool buffered() const { return source_ == Source::buffered; }
  const json::Value& value() const { return *value_; }
  bool is_map() const { return value_->is_object(); }
  bool is_seq() const { return value_->is_array(); }

  // Members (of a map) or elements (of a sequence) in view.
  std::size_t size() const {
    if (is_map()) return value_->as_object().size() - (has_skip_ ? 1 : 0);
    if (is_seq()) return value_->as_array().size() - offset_;
    return 0;
  }
  Input element(std::size_t i) const { return child(value_->as_array()[offset_ + i], source_); }

  // Calls `f(key, Input)` for each member in ascending key order; stops at and returns
  // the first failure.
  template <class F>
  auto each_member(F&& f) const -> decltype(f(std::string_view(), *this)) {
    for (const json::Member& m : value_->as_object()) {
      if (has_skip_ && m.key == skip_key_) continue;
      auto r = f(std::string_view(m.key), child(m.value, source_));
      if (!r) return r;
    }
    return {};
  }

  // How a message names this value ("map", "integer `4`", ...).
  std::string describe() const {
    if (null_is_unit_ && value_->is_null()) return "unit value";
    return json::describe_unexpected(*value_);
  }

 private:
  const json::Value* value_;
  Source source_;
  std::string_view skip_key_;
  bool has_skip_ = false;
  std::size_t offset_ = 0;
  bool null_is_unit_ = false;
};

}  // namespace veltrix::record
