#pragma once
// Which data-relative paths a publication can carry: an artifact's file, a memory's
// legacy file, or one of the side files ("categories.yaml", "memory-meta.yaml",
// "workflow-type-denylist.yaml", a context's "workflow-type.json" and "origins.yaml").
// Anything else (the scaffold's READMEs and ".gitattributes", a stray file) is never
// published. No file or git work.
#include <string_view>

namespace veltrix_lib::pr::support {

// "contexts/<slug>/<name>" with one plain component as slug.
bool is_context_file(std::string_view relative, std::string_view name);

// One of the side files above ("/" separated).
bool is_side_file_path(std::string_view relative);

// A path the composer would publish.
bool is_published_path(std::string_view relative);

}  // namespace veltrix_lib::pr::support
