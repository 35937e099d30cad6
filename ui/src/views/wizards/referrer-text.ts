// How a referrer is listed: the referring artifact, and where in it the reference sits.
import type { ArtifactIdDto, ReferrerDto } from "../../bindings";

export function referrerArtifactText(id: ArtifactIdDto): string {
  if (id.kind === "memory") return `memory ${id.subpath === "" ? "AGENTS.md" : id.subpath}`;
  return `${id.kind} ${id.slug}`;
}

export function referrerSiteText(referrer: Pick<ReferrerDto, "ref_kind" | "site">): string {
  const site = referrer.site;
  switch (site.kind) {
    case "block":
      return referrer.ref_kind === "prompt_ref" ? "(prompt_ref)" : "(content_ref)";
    case "context_ref_field":
      return "(context_ref)";
    case "context_tag_field":
      return "(context tag)";
    case "context_value":
      return `(value ${site.key} · ${site.item === null ? "slug-ref" : "list-of-slug-ref"})`;
    case "input_from":
      return `(simple_content input ${site.input_name}${site.item === null ? " default" : ", inline mode"})`;
  }
}
