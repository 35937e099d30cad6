// The codecs of the records of navigation_preferences.hpp, compiled once for every includer.
#include "app/ipc/dto/navigation_preferences.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationDividerDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationPreferencesDto>;

}  // namespace veltrix::record
