/*
 * Supplies the field descriptor that gives CloneIdentity its JSON form and instantiates the one
 * codec built from it.
 */
#include "app/data/identity_records.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::data_folder::selection::CloneIdentity>
inline const auto record_of<Self> = record(
    "CloneIdentity", "veltrix_lib::data_folder::selection",
    doc(" The physical identity of a data clone: its folder and its `.git` folder."),
    field("version", &Self::version,
          " The identity's format; 1."),
    field("root", &Self::root, " The clone's folder."),
    field("git", &Self::git, " Its `.git` folder."));

// Must follow the descriptor, which it reads; the header's extern declaration leaves users to link
// against this instantiation.
template struct CompiledCodec<veltrix_lib::data_folder::selection::CloneIdentity>;

}  // namespace veltrix::record
