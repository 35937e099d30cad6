#include "core/validate/agent.hpp"

namespace veltrix::validate {

Findings validate_agent(const model::ArtifactId& /*id*/, const model::Agent& /*agent*/) {
  return {};
}

}  // namespace veltrix::validate
