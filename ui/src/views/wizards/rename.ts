// The rename wizard's checks of the new slug, whether a skill's or agent's `name`
// follows it, and the `name` written into the renamed file.
import type { ArtifactIdDto, ArtifactSummary } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { textEdit, writeFrontMatter } from "../../frontmatter/core-writer";
import { hasFences, openEditorDocument } from "../../frontmatter/front-matter";
import { trimWhiteSpace } from "../../text/white-space";
import { deriveSlug } from "../canvas/metadata/field-text";
import { isSlugTaken, slugShapeProblem } from "./new-document";
import { scopedEntry, scopeOf, type WizardIndex } from "./wizard-index";

export type RenamableId = Exclude<ArtifactIdDto, { kind: "memory" }>;

export function renameSlugProblem(id: RenamableId, typed: string, index: WizardIndex): TextKey | null {
  const slug = trimWhiteSpace(typed);
  const shape = slugShapeProblem(slug, id.kind);
  if (shape) return shape;
  if (slug === id.slug) return "wizard.rename.slugSameAsCurrent";
  if (isSlugTaken(index, id.kind, scopeOf(id), slug)) return "wizard.rename.slugTaken";
  return null;
}

export interface NameFollowing {
  // False: the file does not parse, so the switch is off and disabled.
  available: boolean;
  initial: boolean;
}

// Only a skill's or agent's `name` (its summary's title) can follow the slug.
export function nameFollowing(id: RenamableId, summary: ArtifactSummary | undefined): NameFollowing | null {
  if (id.kind !== "skill" && id.kind !== "agent") return null;
  if (!summary || summary.parse_error !== null) return { available: false, initial: false };
  return { available: true, initial: deriveSlug(summary.title) === id.slug };
}

// Another agent of the scope already has the new slug as its `name`.
export function agentNameTaken(id: RenamableId, typed: string, index: WizardIndex, following: boolean): boolean {
  if (id.kind !== "agent" || !following) return false;
  const slug = trimWhiteSpace(typed);
  return slug !== id.slug && index.agentNames.has(scopedEntry(scopeOf(id), slug));
}

// The file with `name` set to the new slug, written by the core: a block `name` is written
// on one line, a quoted one keeps its quotes, and a slug YAML would read as another type is
// quoted. Null when the file has no front matter or its YAML does not parse.
export async function textWithName(id: ArtifactIdDto, text: string, slug: string): Promise<string | null> {
  const editor = openEditorDocument(text);
  if (!hasFences(editor) || editor.document.errors.length > 0) return null;
  return (await writeFrontMatter(id, text, [textEdit("name", slug)])).text;
}
