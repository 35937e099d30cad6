import { describe, expect, it } from "vitest";
import { dateLocales, formatDateTime, interpolate, translate, translatePlural, translatorFor } from "./translate";
import { agreeingKey, typeLabel } from "./type-labels";
import { currentTranslator, useLanguageStore } from "./language-store";

describe("lookup", () => {
  it.each([
    ["es", "common.save", "Guardar"],
    ["en", "common.save", "Save"],
    ["es", "nowhere.toBeFound", "nowhere.toBeFound"],
    ["en", "constructor", "constructor"],
    ["es", "toString", "toString"],
    ["en", "common.save_one", "common.save_one"],
  ] as const)("%s %s gives %j", (language, key, text) => {
    expect(translate(language, key)).toBe(text);
  });
});

describe("interpolation", () => {
  it.each([
    ["without values the text stays as written", undefined, "Could not copy: {error}"],
    ["an empty values object leaves the placeholder", {}, "Could not copy: {error}"],
    ["a value fills it", { error: "denied" }, "Could not copy: denied"],
    ["extra names change nothing else", { error: "denied", other: "x" }, "Could not copy: denied"],
    ["a number prints without grouping", { error: 12345 }, "Could not copy: 12345"],
    ["an inherited value is no value", Object.create({ error: "inherited" }), "Could not copy: {error}"],
  ])("%s", (_, values, text) => {
    expect(translate("en", "common.couldNotCopy", values as Record<string, unknown> | undefined)).toBe(text);
  });

  it.each([
    ["{constructor} and {toString}", {}, "{constructor} and {toString}"],
    ["{{input.{name}}} is not declared.", { name: "topic" }, "{{input.topic}} is not declared."],
    ["{a_1}{b}", { a_1: 0, b: false }, "0false"],
    ["{not closed", { not: 1 }, "{not closed"],
  ])("%j with %o reads %j", (text, values, filled) => {
    expect(interpolate(text, values)).toBe(filled);
  });

  it("the Spanish text fills the same placeholder, numbers without grouping", () => {
    expect(translate("es", "common.couldNotCopy", { error: 12345.5 })).toBe("No se pudo copiar: 12345.5");
  });
});

describe("plurals", () => {
  it.each([
    ["es", 0, "0 archivos"],
    ["es", 1, "1 archivo"],
    ["es", 2, "2 archivos"],
    ["es", 1.5, "1.5 archivos"],
    ["es", -1, "-1 archivos"],
    ["en", -1, "-1 files"],
    ["en", 1, "1 file"],
    ["en", 12345, "12345 files"],
  ] as const)("%s count.files of %d is %j", (language, count, text) => {
    expect(translatePlural(language, "count.files", count)).toBe(text);
  });

  it("a caller's value named count wins over the count", () => {
    expect(translatePlural("en", "count.files", 2, { count: "many" })).toBe("many files");
  });

  it("translatorFor carries both lookups in one language", () => {
    const t = translatorFor("es");
    expect(t("common.couldNotCopy", { error: "x" })).toBe("No se pudo copiar: x");
    expect(t.plural("count.targets", 1)).toBe("1 destino");
  });
});

describe("dates", () => {
  it("use the language's locale with the long date and the short time", () => {
    expect(dateLocales).toEqual({ es: "es-AR", en: "en-US" });
    const at = "2026-03-04T15:06:00Z";
    const expected = (locale: string) =>
      new Intl.DateTimeFormat(locale, { dateStyle: "long", timeStyle: "short" }).format(Date.parse(at));
    expect(formatDateTime("es", at)).toBe(expected("es-AR"));
    expect(formatDateTime("en", at)).toBe(expected("en-US"));
    expect(formatDateTime("en", at)).toMatch(/March 4, 2026/);
  });

  it.each(["", "yesterday", "2026-13-45T99:00:00Z"])("%j does not parse and gives no text", (text) => {
    expect(formatDateTime("es", text)).toBe("");
  });
});

describe("texts that agree with the kind", () => {
  it.each([
    ["es", "skill", "Nueva Skill"],
    ["es", "prompt", "Nuevo Prompt"],
    ["en", "skill", "New Skill"],
  ] as const)("in %s, a new %s is %j", (language, kind, text) => {
    expect(translate(language, agreeingKey("wizard.nd.newType", kind, language), { type: typeLabel(kind, language) })).toBe(text);
  });
});

describe("the current translator", () => {
  it("speaks the language selected when it is called, not when it was made", () => {
    const store = useLanguageStore.getState();
    const before = store.language;
    store.hydrate("es");
    const t = currentTranslator();
    expect(t("common.save")).toBe("Guardar");
    store.hydrate("en");
    expect([t("common.save"), t.plural("common.save", 1)]).toEqual(["Save", translatePlural("en", "common.save", 1)]);
    store.hydrate(before);
  });
});
