import { describe, expect, it } from "vitest";
import { translatorFor } from "../catalogue/translate";
import { openEditorDocument } from "../frontmatter/front-matter";
import { malformedXmlLine, memoryImportLine, validateAgent, validateCommand, validateContent, validateMemory } from "./document-validators";
import { categoryProblem, tagsProblem } from "./rules";

const en = translatorFor("en");
const es = translatorFor("es");

function fm(fields: string, body = "Body.\n"): string {
  return `---\n${fields}---\n${body}`;
}

describe("the shared rules", () => {
  it.each([
    [["one", "two", "x"], "validation.tagsTooMany"],
    [["aa", "b", "c"], "validation.tagsTooMany"],
    [["Bad"], "validation.tagInvalid"],
    [["a".repeat(21)], "validation.tagTooLong"],
    [["ab"], "validation.tagTooShort"],
    [["abc", "abc"], "validation.tagDuplicate"],
    [["abc", "de-f"], null],
    [[], null],
  ])("tags %j", (tags, key) => expect(tagsProblem(tags)).toBe(key));

  it.each([
    ["A", "validation.categoryInvalid"],
    [" a_b ", "validation.categoryInvalid"],
    ["a".repeat(51), "validation.categoryTooLong"],
    ["a", "validation.categoryTooShort"],
    ["  ", null],
    [" ok ", null],
  ])("category %j", (category, key) => expect(categoryProblem(category)).toBe(key));
});

describe("agent and command field errors", () => {
  it.each([
    ["name blank", "name: ' '\ndescription: d\n", "good", { name: "Name is required." }],
    ["description blank", "name: n\n", "good", { description: "Description is required." }],
    ["slug not kebab", "name: n\ndescription: d\n", "Bad_Slug", { slug: "Slug must be kebab-case: lowercase letters, digits, and dashes." }],
    ["three short tags", "name: n\ndescription: d\ntags: [a, b, c]\n", "good", { tags: "Up to 2 tags are allowed." }],
    ["category A", "name: n\ndescription: d\ncategory: A\n", "good", { category: "Category must be kebab-case: lowercase letters, digits, and dashes." }],
    ["an unknown colour", "name: n\ndescription: d\ncolor: teal\n", "good", { color: "Color must be one of: red, blue, green, yellow, purple, orange, pink, cyan." }],
    ["a known colour", "name: n\ndescription: d\ncolor: cyan\n", "good", {}],
  ])("agent: %s", (_name, fields, slug, errors) => {
    const result = validateAgent(openEditorDocument(fm(fields)), slug, en);
    expect(result.fieldErrors).toEqual(errors);
    expect(result.errorCount).toBe(Object.keys(errors).length);
  });

  it("a command needs no name and has no colour rule", () => {
    expect(validateCommand(openEditorDocument(fm("description: d\ncolor: teal\n")), "deploy", en).fieldErrors).toEqual({});
  });

  it("leaves an unparseable front matter to the core's reading and counts a blank body as a warning", () => {
    const result = validateAgent(openEditorDocument(fm("name: [x\n", " \u3000\n")), "a", en);
    expect(result.fieldErrors).toEqual({ name: en("validation.nameRequired"), description: en("validation.descriptionRequired") });
    expect(result.errorCount).toBe(2);
    expect(result.warningCount).toBe(1);
  });

  it("speaks the current language", () => {
    expect(validateAgent(openEditorDocument(fm("description: d\n")), "a", es).fieldErrors).toEqual({ name: "El nombre es obligatorio." });
  });
});

describe("content problems", () => {
  const known = new Set(["global", "shop"]);
  const problemsOf = (text: string) => validateContent(openEditorDocument(text), { knownContexts: known, t: en });

  it.each([
    ["title blank", fm("description: d\n"), { key: "meta-titleRequired", sev: "error", code: "titleRequired", target: { kind: "meta", field: "title" } }],
    ["description blank", fm("title: t\n"), { key: "meta-descRequired", sev: "error", code: "descRequired", target: { kind: "meta", field: "description" } }],
    ["slug invalid", fm("title: t\ndescription: d\nslug: Bad\n"), { key: "meta-slugInvalid", sev: "error", code: "slugInvalid", target: { kind: "meta", field: "slug" } }],
    ["tags", fm("title: t\ndescription: d\ntags: [ab]\n"), {
      key: "meta-tagsInvalid", sev: "error", code: "tagsInvalid", target: { kind: "meta", field: "tags" }, data: { detail: "Tags must be at least 3 characters." },
    }],
    ["category", fm("title: t\ndescription: d\ncategory: x\n"), {
      key: "meta-categoryInvalid", sev: "error", code: "categoryInvalid", target: { kind: "meta", field: "category" }, data: { detail: "Category must be at least 2 characters." },
    }],
    ["empty body", fm("title: t\ndescription: d\n", "\n\n"), { key: "body-emptyBody", sev: "warning", code: "emptyBody", target: { kind: "body" } }],
    ["malformed XML", fm("title: t\ndescription: d\ntype: xml\n", "<a>\n"), {
      key: "body-malformedXml", sev: "warning", code: "malformedXml", target: { kind: "body" }, data: { line: 1 },
    }],
    ["unknown context", fm("title: t\ndescription: d\ncontext: nowhere\n"), {
      key: "meta-ctxTagBroken", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" }, data: { ref: "nowhere" },
    }],
  ])("%s", (_name, text, problem) => {
    expect(problemsOf(text).problems).toContainEqual(problem);
  });

  it("gives a clean content no problems, and the field errors the same texts", () => {
    expect(problemsOf(fm("title: t\ndescription: d\nslug: ok\ncontext: shop\n")).problems).toEqual([]);
    expect(problemsOf(fm("slug: Bad\n")).fieldErrors).toEqual({
      title: "Title is required.",
      description: "Description is required.",
      slug: "Slug must be kebab-case: lowercase letters, digits, and dashes.",
    });
  });

  it("checks the XML balance of XML contents only", () => {
    expect(problemsOf(fm("title: t\ndescription: d\n", "<a>\n")).problems).toEqual([]);
  });
});

describe("the malformed-XML check", () => {
  it.each([
    ["a, b, close a is balanced", "<a>\n<b>\n</a>\n", null],
    ["a closing tag never opened", "text\n\n</rules>\n", 3],
    ["an open element: the outermost", "x\n<outer>\n<inner>\n", 2],
    ["tags in backticks ignored", "`<a>` and `</b>`\n", null],
    ["a code span keeps line numbers", "`<x\ny>`\n</z>\n", 3],
    ["self-closing tags ignored", "<br/>\n<img src='x' />\n", null],
    ["attributes", '<rules kind="hard">\n</rules>\n', null],
    ["a > inside a code span ends no tag", "<a `>` b>\n</a>\n<c `x>`\n", null],
    ["a / before a code span's > is no self-closing", "<a /`>`>\n", 1],
    ["a tag with no > anywhere after it", "<a\n`>`\n", null],
    ["an unpaired backtick blanks nothing", "`<a>\n", 1],
    ["closing drops the tags opened after", "<a>\n<b>\n<c>\n</b>\n</a>\n", null],
  ])("%s", (_name, body, line) => expect(malformedXmlLine(body)).toBe(line));

  // The rule as written: code spans blanked to spaces, then one pattern over the copy.
  function byPattern(body: string): number | null {
    const text = body.replace(/`[^`]*`/g, (span) => span.replace(/[^\n]/g, " "));
    const lineOf = (offset: number) => text.slice(0, offset).split("\n").length;
    const open: { name: string; offset: number }[] = [];
    for (const match of text.matchAll(/<(\/?)([\w-]+)([^>]*?)(\/?)>/g)) {
      const [, closing, name, , selfClosing] = match;
      if (selfClosing) continue;
      if (!closing) {
        open.push({ name, offset: match.index });
        continue;
      }
      const at = open.map((tag) => tag.name).lastIndexOf(name);
      if (at === -1) return lineOf(match.index);
      open.length = at;
    }
    return open.length > 0 ? lineOf(open[0].offset) : null;
  }

  it("answers as the pattern over the blanked body does, for every text of its characters", () => {
    const alphabet = ["<", ">", "/", "`", "a", "b", "-", "_", " ", "\n", "=", '"', "\u00e9"];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % alphabet.length;
    const differing: string[] = [];
    for (let run = 0; run < 20_000; run += 1) {
      const length = run % 40;
      const body = Array.from({ length }, () => alphabet[next()]).join("");
      if (malformedXmlLine(body) !== byPattern(body)) differing.push(JSON.stringify(body));
    }
    expect(differing.slice(0, 5)).toEqual([]);
  });
});

describe("memory problems", () => {
  it.each([
    ["spaces around it on line 2", "# Memory\n  @AGENTS.md  \n", 2],
    ["U+0085 around it", "\u0085@AGENTS.md\u0085\n", 1],
    ["after a leading byte-order mark", "\uFEFF@AGENTS.md\n", 1],
    ["U+3000 and tabs", "a\r\n\t\u3000@AGENTS.md\r\n", 2],
    ["CR line breaks", "a\rb\r@AGENTS.md", 3],
    ["a U+FEFF before it on line 2", "a\n\uFEFF@AGENTS.md\n", null],
    ["part of a longer line", "see @AGENTS.md\n", null],
  ])("the import line: %s", (_name, text, line) => {
    expect(memoryImportLine(text)).toBe(line);
  });

  it("reports the import as an error and a blank text as a warning", () => {
    expect(validateMemory("x\n@AGENTS.md\n")).toEqual([
      { key: "body-memoryImportsItself", sev: "error", code: "memoryImportsItself", target: { kind: "body" }, data: { line: 2 } },
    ]);
    expect(validateMemory("\u3000\n ")).toEqual([{ key: "body-emptyBody", sev: "warning", code: "emptyBody", target: { kind: "body" } }]);
    expect(validateMemory("\uFEFF")).toEqual([]);
  });
});
