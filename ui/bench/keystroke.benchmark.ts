// One keystroke's work in a content editor over long bodies: the parse of the text the
// editor holds, the serialisation of the new body over that parse, the compare with the
// baseline, the content validator, and the editor's fold ranges and keys; then what waits
// for typing to pause: the format hint's compare against the loaded file's kept form.
// Run by hand (npm run benchmark:keystroke), never by CTest.
import { describe, it } from "vitest";
import { translatorFor } from "../src/catalogue/translate";
import { foldRangeKeys, foldRanges } from "../src/folding/fold-keys";
import { canonicalText, comparedForm, isFormatNormalizedOnly, openEditorDocument, serializeArtifactText } from "../src/frontmatter/front-matter";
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
    let held = openEditorDocument(loaded);
    measure(`${lines} lines: one keystroke`, 20, () => {
      typed += 1;
      const text = serializeArtifactText({ ...held, body: `${held.body}x${typed}` });
      const dirty = text !== baseline;
      held = openEditorDocument(text);
      const { problems } = validateContent(held, { knownContexts, t });
      const bodyLines = held.body.split("\n");
      const keys = foldRangeKeys(foldRanges(bodyLines), bodyLines);
      return { dirty, problems: problems.length, keys: keys.length };
    });
    const loadedForm = comparedForm(loaded);
    measure(`${lines} lines: the format hint once typing pauses`, 20, () => {
      typed += 1;
      return isFormatNormalizedOnly(`${loaded}x${typed}`, loaded, loadedForm);
    });
  });
});
