#pragma once
// The members of `CompiledCodec<T>` (core/record/codec.hpp), from T's descriptor, for the
// one file that compiles them.
#include "core/record/record.hpp"

namespace veltrix::record {

template <class T>
void CompiledCodec<T>::write(const T& v, std::string& out) {
  record_of<T>.write(v, out);
}

template <class T>
json::Value CompiledCodec<T>::to_value(const T& v) {
  return record_of<T>.to_value(v);
}

template <class T>
Decoded<T> CompiledCodec<T>::decode(const Input& in) {
  return record_of<T>.decode(names_null_unit<T>() ? in.naming_null_unit() : in);
}

template <class T>
TypeDesc CompiledCodec<T>::describe(TypeCollection& c) {
  return record_of<T>.describe(c);
}

template <class T>
void CompiledCodec<T>::debug(const T& v, std::string& out) {
  record_of<T>.debug(v, out);
}

}  // namespace veltrix::record
