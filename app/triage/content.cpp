#include <array>

#include "app/triage/assets.hpp"
#include "app/triage/content.hpp"

namespace veltrix_lib::triage {
namespace {

constexpr std::array<SessionAsset, 4> kAssets{{
    {assets::kWritePackagePath, assets::kWritePackage},
    {assets::kCheckRunningPath, assets::kCheckRunning},
    {assets::kBugTemplatePath, assets::kBugTemplate},
    {assets::kSuggestionTemplatePath, assets::kSuggestionTemplate},
}};

}  // namespace

std::span<const SessionAsset> session_assets() { return kAssets; }

}  // namespace veltrix_lib::triage
