// One keystroke's work in a content editor over long bodies: parse, serialise, the
// canonical compare, the content validator, and the editor's fold ranges and keys.
// Run by hand (npm run benchmark:keystroke), never by CTest.
import { describe, it } from "vitest";
import { translatorFor } from "../src/catalogue/translate";
import { foldRangeKeys, foldRanges } from "../src/folding/fold-keys";
import { canonicalText, isFormatNormalizedOnly, openEditorDocument, serializeArtifactText } from "../src/frontmatter/front-matter";
import { validateContent } from "../src/validation/document-validators";
import { measure } from "./measure";

const FRONT_MATTER = "---\nslug: long-body\ntitle: A long body\ndescription: Rules with many sections\ntype: xml\ncategory: rules\ntags: [style, review]\n---\n";

function body(lines: number): string {
  const out: string[] = [];
  for (let line = 0; out.length < lines; line += 1) {
    if (line % 50 === 0) out.push(`## Section ${line / 50}`, "");
    else if (line % 50 === 1) out.push(`<rule_${line % 7}>`);
    else if (line % 50 === 10) out.push(`</rule_${(line - 9) % 7}>`, "");
    else out.push(`Line ${line} of the body, with \`code\` and a {{context.key}} placeholder.`);
  }
  return out.join("\n");
}

describe("one keystroke", () => {
  it.each([1_000, 10_000])("over a body of %i lines", (lines) => {
    const loaded = `${FRONT_MATTER}${body(lines)}\n`;
    const baseline = canonicalText(loaded);
    const t = translatorFor("en");
    const knownContexts = new Set(["global", "shop"]);
    let typed = 0;
    measure(`${lines} lines: one keystroke`, 20, () => {
      typed += 1;
      const text = `${loaded}x${typed}`;
      const editor = openEditorDocument(text);
      const current = serializeArtifactText(editor);
      const dirty = current !== baseline;
      const hint = isFormatNormalizedOnly(current, text);
      const { problems } = validateContent(editor, { knownContexts, t });
      const bodyLines = editor.body.split("\n");
      const keys = foldRangeKeys(foldRanges(bodyLines), bodyLines);
      return { dirty, hint, problems: problems.length, keys: keys.length };
    });
  });
});
