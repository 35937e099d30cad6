// The page-side rules of a prompt: its front matter, its reference blocks, its body.
import { isContextPlaceholder, isEmptyBody, isReferenceBlock, type BodyBlock } from "../blocks/body-block";
import type { TextKey } from "../catalogue/en";
import type { Translator } from "../catalogue/translate";
import { readString, readTags } from "../frontmatter/fields";
import type { YamlDocument } from "../frontmatter/yaml-setup";
import { isBlank } from "../text/white-space";
import { blockTarget, type Problem } from "./problems";
import { categoryProblem, SLUG, tagsProblem } from "./rules";

export interface ReferenceSets {
  // "global" and every named context's slug.
  knownContexts: ReadonlySet<string>;
  contentSlugs: ReadonlySet<string>;
  promptSlugs: ReadonlySet<string>;
}

export interface BlockValidation {
  problems: Problem[];
  fieldErrors: Record<string, string>;
  // Indexes of the blocks that raised a problem (drawn with a red border).
  brokenBlocks: Set<number>;
}

// refNoTarget or refMissing for a reference block whose target is not a context
// placeholder; null when it resolves.
export function referenceProblem(block: BodyBlock, sets: ReferenceSets): string | null {
  if (!isReferenceBlock(block) || isContextPlaceholder(block.slug)) return null;
  if (block.slug === "") return "refNoTarget";
  const known = block.type === "prompt_ref" ? sets.promptSlugs : sets.contentSlugs;
  return known.has(block.slug) ? null : "refMissing";
}

export function validatePrompt(
  document: YamlDocument,
  blocks: readonly BodyBlock[],
  sets: ReferenceSets,
  t: Translator,
): BlockValidation {
  const problems: Problem[] = [];
  const fieldErrors: Record<string, string> = {};
  const brokenBlocks = new Set<number>();
  const meta = (code: string, field: string, key: TextKey, detail = false) => {
    problems.push({ key: `meta-${code}`, sev: "error", code, target: { kind: "meta", field }, ...(detail && { data: { detail: t(key) } }) });
    fieldErrors[field] = t(key);
  };
  const slug = readString(document, "slug");
  if (isBlank(slug)) meta("slugInvalid", "slug", "validation.slugRequired");
  else if (!SLUG.test(slug)) meta("slugInvalid", "slug", "validation.slugKebab");
  if (isBlank(readString(document, "title"))) meta("titleRequired", "title", "validation.titleRequired");
  if (isBlank(readString(document, "description"))) meta("descRequired", "description", "validation.descriptionRequired");
  const tags = tagsProblem(readTags(document));
  if (tags) meta("tagsInvalid", "tags", tags, true);
  const category = categoryProblem(readString(document, "category"));
  if (category) meta("categoryInvalid", "category", category, true);
  const context = readString(document, "context");
  if (context !== "" && !sets.knownContexts.has(context)) {
    problems.push({ key: "meta-ctxTagBroken", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" }, data: { ref: context } });
  }
  blocks.forEach((block, index) => {
    const code = referenceProblem(block, sets);
    if (!code) return;
    problems.push({ key: `blk-${block.id}`, sev: "error", code, target: blockTarget(block, index), data: { slug: block.slug } });
    brokenBlocks.add(index);
  });
  if (isEmptyBody(blocks)) problems.push({ key: "body-empty", sev: "warning", code: "emptyBody", target: { kind: "body" } });
  return { problems, fieldErrors, brokenBlocks };
}
