/*
 * Converts the core divergence class to its interface mirror and back. The two functions are
 * inverses, so a value passed through both comes out unchanged.
 */
#include "app/ipc/dto/sync.hpp"

#include <utility>

namespace veltrix_lib::ipc::dto::sync {

using veltrix::sync::FileDivergence;

// Cases are matched by name, so reordering either enum cannot shift a result. There is no default
// label, which lets a compiler that checks switches report an enumerator that has no case.
FileDivergenceDto to_file_divergence_dto(FileDivergence divergence) {
  switch (divergence) {
    case FileDivergence::Synced: return FileDivergenceDto::Synced;
    case FileDivergence::OutboundOnly: return FileDivergenceDto::OutboundOnly;
    case FileDivergence::InboundOnly: return FileDivergenceDto::InboundOnly;
    case FileDivergence::Conflict: return FileDivergenceDto::Conflict;
    case FileDivergence::OutboundNew: return FileDivergenceDto::OutboundNew;
    case FileDivergence::InboundNew: return FileDivergenceDto::InboundNew;
    case FileDivergence::OutboundDelete: return FileDivergenceDto::OutboundDelete;
    case FileDivergence::InboundDelete: return FileDivergenceDto::InboundDelete;
  }
  // Reached only by a value that is none of the named enumerators, and then the behaviour is
  // undefined.
  std::unreachable();
}

FileDivergence to_file_divergence(FileDivergenceDto divergence) {
  switch (divergence) {
    case FileDivergenceDto::Synced: return FileDivergence::Synced;
    case FileDivergenceDto::OutboundOnly: return FileDivergence::OutboundOnly;
    case FileDivergenceDto::InboundOnly: return FileDivergence::InboundOnly;
    case FileDivergenceDto::Conflict: return FileDivergence::Conflict;
    case FileDivergenceDto::OutboundNew: return FileDivergence::OutboundNew;
    case FileDivergenceDto::InboundNew: return FileDivergence::InboundNew;
    case FileDivergenceDto::OutboundDelete: return FileDivergence::OutboundDelete;
    case FileDivergenceDto::InboundDelete: return FileDivergence::InboundDelete;
  }
  // The same precondition holds in this direction.
  std::unreachable();
}

}  // namespace veltrix_lib::ipc::dto::sync
