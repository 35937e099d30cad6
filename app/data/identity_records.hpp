#pragma once
// The JSON forms of a clone's identity, kept out of `selection.hpp` so that only the
// code that encodes or decodes them pays for the descriptors. Compact text: members in
// declaration order ({"version","root","git"}, {"volume","file_id","created"}); value
// form: keys in byte order. Decoding requires every member, skips unknown ones, and
// also reads the positional form (an array of the members in declaration order).
#include "app/data/selection.hpp"
#include "core/filesystem_identity_record.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

// Compiled once, in identity_records.cpp.
template <>
struct Codec<veltrix_lib::data_folder::selection::CloneIdentity>
    : CompiledCodec<veltrix_lib::data_folder::selection::CloneIdentity> {};
extern template struct CompiledCodec<veltrix_lib::data_folder::selection::CloneIdentity>;

template <class Self>
  requires std::same_as<Self, veltrix_lib::data_folder::selection::BoundClone>
inline const auto record_of<Self> = record(
    "BoundClone", "veltrix_lib::data_folder::selection", doc(" A clone's folder with its identity."),
    field("path", &Self::path, " The clone's folder."),
    field("identity", &Self::identity, " Its identity."));

}  // namespace veltrix::record
