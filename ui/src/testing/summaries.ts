// Artifact summaries for Vitest: a plain, valid, uncategorised artifact unless `extra` says
// otherwise.
import type { ArtifactIdDto, ArtifactSummary } from "../bindings";

export function summary(id: ArtifactIdDto, extra: Partial<ArtifactSummary> = {}): ArtifactSummary {
  return {
    id,
    kind: id.kind,
    slug: "slug" in id ? id.slug : id.subpath,
    title: "",
    description: "",
    context_tag: null,
    tags: [],
    featured: false,
    draft: false,
    category: null,
    deletable: true,
    value_count: 0,
    target_count: 0,
    errors: 0,
    warnings: 0,
    parse_error: null,
    pr_state: null,
    ...extra,
  };
}
