import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { FindingDto, FindingSiteDto } from "../bindings";
import { translatorFor } from "../catalogue/translate";
import { findingMessage } from "./finding-message";

const en = translatorFor("en");

function finding(code: string, site: FindingSiteDto = { kind: "artifact" }, cycle_path: string[] | null = null): FindingDto {
  return { code, severity: "hard", site, message: `native: ${code}`, cycle_path };
}

const field = (name: string): FindingSiteDto => ({ kind: "field", name });

describe("findingMessage", () => {
  it.each<[string, FindingDto, string]>([
    ["MissingRequiredField on title", finding("MissingRequiredField", field("title")), "Title is required."],
    ["MissingRequiredField on name", finding("MissingRequiredField", field("name")), "Name is required."],
    ["MissingRequiredField on description", finding("MissingRequiredField", field("description")), "Description is required."],
    ["MissingRequiredField on slug", finding("MissingRequiredField", field("slug")), "Slug is required."],
    ["MissingRequiredField on another field", finding("MissingRequiredField", field("context_ref")), "The context_ref field is required."],
    ["MissingRequiredField on a field named constructor", finding("MissingRequiredField", field("constructor")), "The constructor field is required."],
    ["InvalidSlug", finding("InvalidSlug", field("slug")), "Slug must be kebab-case: lowercase letters, digits, and dashes."],
    ["ReservedSlug", finding("ReservedSlug"), '"global" is reserved. It is the built-in context.'],
    ["InvalidContextKey", finding("InvalidContextKey", { kind: "context_value", key: "Bad" }), "Key must be snake_case: a lowercase letter, then lowercase letters, digits, or underscores."],
    ["EmbeddingCycle with a path", finding("EmbeddingCycle", { kind: "artifact" }, ["a", "b", "a"]), "Embedding cycle: a → b → a."],
    ["EmbeddingCycle without a path", finding("EmbeddingCycle"), "Embedding cycle: {path}."],
    ["EmbeddingDepthExceeded", finding("EmbeddingDepthExceeded"), "Embedding expansion exceeded the depth limit."],
    ["InputNameEmpty", finding("InputNameEmpty", { kind: "input", name: "", index: 0 }), "An input name is required."],
    ["InputNameInvalid", finding("InputNameInvalid", { kind: "input", name: "Bad", index: 0 }), "Input name must match ^[a-z][a-z0-9_]*$."],
    ["InputNameDuplicate", finding("InputNameDuplicate", { kind: "input", name: "topic", index: 1 }), 'Input name "topic" is declared more than once.'],
    ["SelectNoOptions", finding("SelectNoOptions"), "A select input needs at least one option."],
    ["XmlFilterNoSource", finding("XmlFilterNoSource"), "An xml_filter input needs a `from` source."],
    ["XmlFilterSourceBroken", finding("XmlFilterSourceBroken"), "The xml_filter source content was not found."],
    ["SimpleContentNoSource", finding("SimpleContentNoSource"), "A simple_content input needs a `from` source."],
    ["SimpleContentContextListBroken", finding("SimpleContentContextListBroken"), "The simple_content context source does not resolve to a list-of-slug-ref."],
    ["ContextRefRequired", finding("ContextRefRequired"), "Required because the body uses {{context.X}} placeholders."],
    ["EmptyBody", finding("EmptyBody"), "The body is empty."],
    ["BrokenContentRef", finding("BrokenContentRef", { kind: "block", index: 2 }), "A content_ref targets a missing content."],
    ["BrokenPromptRef", finding("BrokenPromptRef"), "A prompt_ref targets a missing prompt."],
    ["BrokenContextRef", finding("BrokenContextRef"), "The context_ref targets a missing context."],
    ["BrokenContextValueRef", finding("BrokenContextValueRef"), "A slug-ref value targets a missing content."],
    ["BrokenContextSoftTag", finding("BrokenContextSoftTag"), "The context tag targets a missing context."],
    ["BrokenInputRef", finding("BrokenInputRef"), "An input_ref targets an undeclared input."],
    ["UndeclaredInputPlaceholder", finding("UndeclaredInputPlaceholder"), "A {{input.…}} placeholder names an undeclared input."],
    ["UnusedInput", finding("UnusedInput", { kind: "input", name: "spare", index: 0 }), 'Input "spare" is referenced by no block.'],
    ["SelectContextListBroken", finding("SelectContextListBroken"), "A select input's context list is missing or not a list."],
    ["XmlFilterDefaultPartial", finding("XmlFilterDefaultPartial"), "The default tag selection includes tags absent from the source."],
    ["XmlFilterScopeInvalid", finding("XmlFilterScopeInvalid"), "The exposed groups (scope) name tags absent from the source, or the default selects outside them."],
    ["TooManyTags", finding("TooManyTags"), "Up to 2 tags are allowed."],
    ["InvalidTag", finding("InvalidTag"), "Tags must be kebab-case: lowercase letters, digits, and dashes."],
    ["TagTooLong", finding("TagTooLong"), "Tags can be at most 20 characters."],
    ["TagTooShort", finding("TagTooShort"), "Tags must be at least 3 characters."],
    ["DuplicateTag", finding("DuplicateTag"), "Tags must be unique."],
    ["InvalidAgentColor", finding("InvalidAgentColor"), "Color must be one of: red, blue, green, yellow, purple, orange, pink, cyan."],
    ["InvalidCategory", finding("InvalidCategory"), "Category must be kebab-case: lowercase letters, digits, and dashes."],
    ["CategoryTooLong", finding("CategoryTooLong"), "Category can be at most 50 characters."],
    ["CategoryTooShort", finding("CategoryTooShort"), "Category must be at least 2 characters."],
    ["MemoryImportsItself", finding("MemoryImportsItself"), "The memory would import itself"],
    ["VisibleWhenInvalid: its own message", finding("VisibleWhenInvalid", { kind: "block", index: 0 }), "native: VisibleWhenInvalid"],
    ["an unknown code: its own message", finding("SomethingNew"), "native: SomethingNew"],
    ["a code named like an object member: its own message", finding("toString"), "native: toString"],
  ])("%s", (_name, dto, text) => {
    expect(findingMessage(dto, en)).toBe(text);
  });

  it("speaks the current language", () => {
    expect(findingMessage(finding("UnusedInput", { kind: "input", name: "spare", index: 0 }), translatorFor("es"))).toBe('Ningún bloque usa la entrada "spare".');
  });

  it("has a text for every code the native validator knows, but VisibleWhenInvalid", () => {
    const header = readFileSync(new URL("../../../core/validate/findings.hpp", import.meta.url), "utf8");
    const codes = /enum class FindingCode[^{]*\{([^}]*)\}/.exec(header)?.[1].match(/[A-Z]\w+/g) ?? [];
    expect(codes.length).toBeGreaterThan(30);
    const ownMessage = codes.filter((code) => findingMessage(finding(code), en) === finding(code).message);
    expect(ownMessage).toEqual(["VisibleWhenInvalid"]);
  });
});
