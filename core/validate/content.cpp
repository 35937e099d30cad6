/*
 * Checks a content's own fields first, then its links to other artifacts, all into one list.
 */
#include "core/validate/content.hpp"

#include "core/resolve/refs.hpp"
#include "core/validate/fields.hpp"
#include "core/validate/references.hpp"

namespace veltrix::validate {

Findings validate_content(const model::Content& content, const resolve::Corpus& corpus) {
  Findings findings;
  check_slug(findings, content.slug);
  require_field(findings, "title", content.title);
  require_field(findings, "description", content.description);
  check_tags(findings, content.tags);
  check_category(findings, content.extra);
  check_body_not_empty(findings, content.body);
  // The corpus is needed by this check alone, which takes the references drawn from the content.
  check_references(findings, resolve::content_references(content), corpus);
  return findings;
}

}  // namespace veltrix::validate
