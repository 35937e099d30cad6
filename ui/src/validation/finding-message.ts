// The text shown for a finding of the native validator.
import type { FindingDto } from "../bindings";
import type { TextKey } from "../catalogue/en";
import type { TextValues, Translator } from "../catalogue/translate";

const REQUIRED_FIELD: Record<string, TextKey> = {
  title: "validation.titleRequired",
  name: "validation.nameRequired",
  description: "validation.descriptionRequired",
  slug: "validation.slugRequired",
};

// A code without a row here (VisibleWhenInvalid, or one the page does not know yet)
// shows the finding's own message.
const BY_CODE: Record<string, TextKey> = {
  MissingRequiredField: "validation.code.missingRequiredField",
  InvalidSlug: "validation.slugKebab",
  ReservedSlug: "validation.reservedSlug",
  InvalidContextKey: "validation.keySnakeCase",
  EmbeddingCycle: "validation.code.embeddingCycle",
  EmbeddingDepthExceeded: "validation.code.embeddingDepthExceeded",
  InputNameEmpty: "validation.inputNameRequired",
  InputNameInvalid: "validation.inputNameInvalid",
  InputNameDuplicate: "validation.inputNameDuplicate",
  SelectNoOptions: "validation.selectNoOptions",
  XmlFilterNoSource: "validation.xmlFilterNoSource",
  XmlFilterSourceBroken: "validation.code.xmlFilterSourceBroken",
  SimpleContentNoSource: "validation.simpleContentNoSource",
  SimpleContentContextListBroken: "validation.code.simpleContentContextListBroken",
  ContextRefRequired: "validation.contextRefRequiredBody",
  EmptyBody: "validation.code.emptyBody",
  BrokenContentRef: "validation.code.brokenContentRef",
  BrokenPromptRef: "validation.code.brokenPromptRef",
  BrokenContextRef: "validation.code.brokenContextRef",
  BrokenContextValueRef: "validation.code.brokenContextValueRef",
  BrokenContextSoftTag: "validation.code.brokenContextSoftTag",
  BrokenInputRef: "validation.code.brokenInputRef",
  UndeclaredInputPlaceholder: "validation.code.undeclaredInputPlaceholder",
  UnusedInput: "validation.code.unusedInput",
  SelectContextListBroken: "validation.code.selectContextListBroken",
  XmlFilterDefaultPartial: "validation.code.xmlFilterDefaultPartial",
  XmlFilterScopeInvalid: "validation.code.xmlFilterScopeInvalid",
  TooManyTags: "validation.tagsTooMany",
  InvalidTag: "validation.tagInvalid",
  TagTooLong: "validation.tagTooLong",
  TagTooShort: "validation.tagTooShort",
  DuplicateTag: "validation.tagDuplicate",
  InvalidAgentColor: "validation.colorInvalid",
  InvalidCategory: "validation.categoryInvalid",
  CategoryTooLong: "validation.categoryTooLong",
  CategoryTooShort: "validation.categoryTooShort",
  MemoryImportsItself: "validation.memoryImportsItself",
};

function siteValues(finding: FindingDto): TextValues {
  if (finding.code === "EmbeddingCycle" && finding.cycle_path) return { path: finding.cycle_path.join(" → ") };
  const { site } = finding;
  switch (site.kind) {
    case "field":
      return { field: site.name };
    case "context_value":
      return { key: site.key };
    case "input":
      return { name: site.name };
    case "block":
    case "artifact":
      return {};
  }
}

// Own entries only: a code named "constructor" is no row.
function rowOf(table: Record<string, TextKey>, name: string): TextKey | undefined {
  return Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
}

export function findingMessage(finding: FindingDto, t: Translator): string {
  const required = finding.code === "MissingRequiredField" && finding.site.kind === "field" ? rowOf(REQUIRED_FIELD, finding.site.name) : undefined;
  if (required) return t(required);
  const key = rowOf(BY_CODE, finding.code);
  return key ? t(key, siteValues(finding)) : finding.message;
}
