/*
 * Describes the three stored fields of a folder's identity to the record codec, then compiles that
 * codec for the type.
 */
#include "core/filesystem_identity_record.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix::platform::FilesystemIdentity>
inline const auto record_of<Self> = record(
    "FilesystemIdentity", "veltrix_lib::data_folder::selection",
    doc(" The identity of one folder: its volume, its file id and its birth time."),
    field("volume", &Self::volume,
          " The file system's id (`f_fsid`), or its device number where it reports none."),
    field("file_id", &Self::file_id,
          " The inode number in 16 bytes, least significant byte first."),
    field("created", &Self::created,
          " The birth time in 100 ns ticks since 1601-01-01 UTC; 0 where none is kept."));

// The header's extern declaration keeps other units from instantiating these members themselves,
// so without this line they would not link.
template struct CompiledCodec<veltrix::platform::FilesystemIdentity>;

}  // namespace veltrix::record
