// The page-side rules of a flow: its front-matter fields, each input, the context
// binding, the blocks, and the usage count of every input, in that order of evaluation.
import { contextPlaceholderKey, isEmptyBody, placeholderNames, type BodyBlock, type ContextValues } from "../blocks/body-block";
import type { TextKey } from "../catalogue/en";
import { pluralKey, type TextValues, type Translator } from "../catalogue/translate";
import { readString, readTags } from "../frontmatter/fields";
import type { YamlDocument } from "../frontmatter/yaml-setup";
import { INPUT_NAME, usagesOf, type InputRow } from "../flow-inputs/input-row";
import { isBlank } from "../text/white-space";
import { blockTarget, type Problem } from "./problems";
import { referenceProblem, type ReferenceSets } from "./prompt-validator";
import { categoryProblem, FLOW_SLUG, slugProblem, tagsProblem } from "./rules";

export type Severity = "error" | "warning";

export interface FieldError {
  message: string;
  severity: Severity;
}

export type FlowFieldErrors = Record<string, FieldError>;

export interface FlowValidation {
  problems: Problem[];
  fieldErrors: FlowFieldErrors;
  inputErrors: Map<number, FlowFieldErrors>;
  usageCounts: Map<number, number>;
  brokenBlocks: Set<number>;
}

export interface FlowSets extends ReferenceSets {
  // The bound context's values; undefined when none is bound or they are not loaded.
  contextValues: ContextValues | undefined;
}

function inputUsesContext(input: InputRow): boolean {
  const { config } = input;
  switch (config.type) {
    case "select":
    case "simple_content":
      return (config.source.kind === "context" && contextPlaceholderKey(config.source.from) !== null) ||
        contextPlaceholderKey(config.default) !== null;
    case "xml_filter":
      return contextPlaceholderKey(config.from) !== null;
    case "text":
    case "long_text":
    case "file":
    case "boolean":
      return false;
  }
}

function blockUsesContext(block: BodyBlock): boolean {
  if (block.type === "rich_text") return placeholderNames(block.content, "context").length > 0;
  if (block.type === "input_ref") return false;
  return contextPlaceholderKey(block.slug) !== null;
}

export function validateFlow(
  document: YamlDocument,
  inputs: readonly InputRow[],
  blocks: readonly BodyBlock[],
  sets: FlowSets,
  t: Translator,
): FlowValidation {
  const problems: Problem[] = [];
  const fieldErrors: FlowFieldErrors = {};
  const inputErrors = new Map<number, FlowFieldErrors>();
  const brokenBlocks = new Set<number>();

  const meta = (severity: Severity, code: string, field: string, key: TextKey, values?: TextValues, data?: Problem["data"]) => {
    const message = t(key, values);
    problems.push({ key: `meta-${code}`, sev: severity, code, target: { kind: "meta", field }, ...(data && { data }) });
    fieldErrors[field] ??= { message, severity };
  };
  const onInput = (input: InputRow, severity: Severity, code: string, field: string, key: TextKey, data?: Problem["data"]) => {
    problems.push({ key: `in-${code}-${input.id}`, sev: severity, code, target: { kind: "input", id: input.id }, ...(data && { data }) });
    const errors = inputErrors.get(input.id) ?? {};
    errors[field] ??= { message: t(key, data), severity };
    inputErrors.set(input.id, errors);
  };
  const hasInputError = (input: InputRow, field: string) => inputErrors.get(input.id)?.[field] !== undefined;
  const onBlock = (block: BodyBlock, index: number, problem: Omit<Problem, "target">) => {
    problems.push({ ...problem, target: blockTarget(block, index) });
    brokenBlocks.add(index);
  };

  // The front-matter fields.
  if (isBlank(readString(document, "title"))) meta("error", "titleRequired", "title", "validation.titleRequired");
  if (isBlank(readString(document, "description"))) meta("error", "descRequired", "description", "validation.descriptionRequired");
  if (slugProblem(readString(document, "slug"), FLOW_SLUG)) meta("error", "slugInvalid", "slug", "validation.slugKebabShort");
  const tags = tagsProblem(readTags(document));
  if (tags) meta("error", "tagsInvalid", "tags", tags, undefined, { detail: t(tags) });
  const category = categoryProblem(readString(document, "category"));
  if (category) meta("error", "categoryInvalid", "category", category, undefined, { detail: t(category) });

  // Each input: its name, then the rules of its type.
  const validNames = new Set<string>();
  for (const input of inputs) {
    if (isBlank(input.name)) onInput(input, "error", "inputNameRequired", "name", "validation.inputNameRequired");
    else if (!INPUT_NAME.test(input.name)) onInput(input, "error", "inputNameInvalid", "name", "validation.inputNameInvalid");
    else if (validNames.has(input.name)) onInput(input, "error", "inputNameDup", "name", "validation.inputNameDuplicate", { name: input.name });
    else validNames.add(input.name);
    const { config } = input;
    if (config.type === "select" && (config.source.kind === "none" || (config.source.kind === "inline" && config.source.options.length === 0))) {
      onInput(input, "error", "inputNeedsOptions", "options", "validation.selectNoOptions");
    } else if (config.type === "xml_filter") {
      if (isBlank(config.from)) onInput(input, "error", "inputNeedsFrom", "from", "validation.xmlFilterNoSource");
      else if (contextPlaceholderKey(config.from) === null && !sets.contentSlugs.has(config.from)) {
        onInput(input, "error", "xmlSourceBroken", "from", "validation.xmlFilterSourceBroken", { from: config.from });
      }
    } else if (config.type === "simple_content") {
      if (config.source.kind === "none") onInput(input, "error", "inputNeedsFrom", "from", "validation.simpleContentNoSource");
      else if (config.source.kind === "inline" && config.source.slugs.length === 0) {
        onInput(input, "error", "inputNeedsFrom", "from", "validation.simpleContentNoSlugs");
      }
    }
  }

  // The context binding.
  const contextRef = readString(document, "context_ref");
  const usesContext = blocks.some(blockUsesContext) || inputs.some(inputUsesContext);
  if (isBlank(contextRef) && usesContext) meta("error", "ctxRefRequired", "context_ref", "validation.contextRefRequiredBody");
  if (!isBlank(contextRef) && !sets.knownContexts.has(contextRef)) {
    meta("warning", "ctxRefBroken", "context_ref", "validation.contextNotFound", { context: contextRef }, { ref: contextRef });
  }
  const contextTag = readString(document, "context");
  if (!isBlank(contextTag) && !sets.knownContexts.has(contextTag)) {
    meta("warning", "ctxTagBroken", "context", "validation.contextNotFound", { context: contextTag }, { ref: contextTag });
  }

  // The blocks.
  const declared = new Set(inputs.map((input) => input.name).filter((name) => name !== ""));
  const booleans = new Set(inputs.filter((input) => input.type === "boolean" && input.name !== "").map((input) => input.name));
  blocks.forEach((block, index) => {
    const reference = referenceProblem(block, sets);
    if (reference) onBlock(block, index, { key: `blk-${block.id}`, sev: "error", code: reference, data: { slug: block.slug } });
    if (block.type === "input_ref" && !declared.has(block.input)) {
      const fix = block.input !== "" && INPUT_NAME.test(block.input) ? { fix: { kind: "declareInput" as const, name: block.input } } : {};
      onBlock(block, index, {
        key: `blk-${block.id}`, sev: "error", code: block.input === "" ? "inputRefNoTarget" : "inputRefMissing", data: { name: block.input }, ...fix,
      });
    }
    if (block.type === "rich_text") {
      for (const name of new Set(placeholderNames(block.content, "input"))) {
        if (declared.has(name)) continue;
        onBlock(block, index, {
          key: `ph-${block.id}-${name}`, sev: "error", code: "placeholderMissing", data: { name }, fix: { kind: "declareInput", name },
        });
      }
    }
    if (block.visibleWhen && !booleans.has(block.visibleWhen.input)) {
      onBlock(block, index, { key: `vw-${block.id}`, sev: "error", code: "visibleWhenInvalid", data: { input: block.visibleWhen.input } });
    }
  });
  if (isEmptyBody(blocks)) problems.push({ key: "body-empty", sev: "warning", code: "emptyBody", target: { kind: "body" } });

  // What each context placeholder source finds in the bound context.
  const bound = isBlank(contextRef) ? undefined : sets.contextValues;
  for (const input of inputs) {
    const { config } = input;
    if (config.type !== "select" || config.source.kind !== "context") continue;
    const key = contextPlaceholderKey(config.source.from);
    if (key === null) continue;
    const value = bound?.get(key);
    if (!bound) onInput(input, "warning", "contextListUnresolved", "options", "validation.contextListUnresolved");
    else if (!value || (value.type !== "list" && value.type !== "list-of-slug-ref")) {
      onInput(input, "warning", "contextListMissing", "options", "validation.contextListMissing", { key });
    }
  }
  for (const input of inputs) {
    const { config } = input;
    if (config.type !== "simple_content" || config.source.kind !== "context") continue;
    const key = contextPlaceholderKey(config.source.from);
    if (key === null) continue;
    if (bound?.get(key)?.type !== "list-of-slug-ref") {
      onInput(input, "error", "simpleContentContextInvalid", "from", "validation.simpleContentContextInvalid", { placeholder: config.source.from });
    }
  }
  for (const input of inputs) {
    const { config } = input;
    if (config.type !== "simple_content") continue;
    if (config.source.kind === "inline" && !hasInputError(input, "from")) {
      const listed = config.source.slugs.filter((slug) => slug !== "");
      const broken = listed.filter((slug) => !sets.contentSlugs.has(slug)).length;
      if (broken > 0) {
        const total = config.source.slugs.length;
        onInput(input, "error", "slugsNotFound", "from", pluralKey("validation.slugsNotFound", total), { broken, total });
      }
    }
    const def = config.default;
    if (def !== "" && contextPlaceholderKey(def) === null && !sets.contentSlugs.has(def) && !hasInputError(input, "default")) {
      onInput(input, "error", "defaultContentNotFound", "default", "validation.defaultContentNotFound", { def });
    }
  }

  // Usages, and the named inputs no block uses.
  const usageCounts = new Map<number, number>();
  for (const input of inputs) {
    const count = usagesOf(input.name, blocks).length;
    usageCounts.set(input.id, count);
    if (input.name !== "" && count === 0) {
      problems.push({ key: `unused-${input.id}`, sev: "warning", code: "inputUnused", target: { kind: "input", id: input.id }, data: { name: input.name } });
    }
  }
  return { problems, fieldErrors, inputErrors, usageCounts, brokenBlocks };
}
