// @vitest-environment jsdom
// The prompt editor at scale: one keystroke in a 100-block prompt (its text form, the
// validation and the problems) beside 1,000 and 10,000 artifact summaries, and the raw
// output view over a 100,000-line render. Run by hand:
//   npx vitest run --config vitest.benchmark.config.ts bench/prompt-editor.benchmark.tsx
import { describe, it } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import type { RenderOutputDto } from "../src/bindings";
import type { BodyBlock } from "../src/blocks/body-block";
import { writePromptFile } from "../src/blocks/prompt-file";
import { useLanguageStore } from "../src/catalogue/language-store";
import { translatorFor } from "../src/catalogue/translate";
import { openEditorDocument } from "../src/frontmatter/front-matter";
import { summary } from "../src/testing/summaries";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { validatePrompt } from "../src/validation/prompt-validator";
import { RawOutputView } from "../src/views/canvas/render/raw-output-view";
import { bodyCounts, renderProblems } from "../src/views/canvas/structured/structured-editor";
import { measure } from "./measure";

const t = translatorFor("en");

describe("one keystroke in a 100-block prompt", () => {
  it.each([1_000, 10_000])("beside %i artifact summaries", (count) => {
    const summaries = Array.from({ length: count }, (_, index) =>
      index % 2 === 0 ? summary({ kind: "content", slug: `content-${index}` }) : summary({ kind: "prompt", slug: `prompt-${index}` }),
    );
    // Built once per list answer, as the editor does.
    const sets = {
      knownContexts: new Set(["global", "team"]),
      contentSlugs: new Set(summaries.filter((each) => each.kind === "content").map((each) => each.slug)),
      promptSlugs: new Set(summaries.filter((each) => each.kind === "prompt").map((each) => each.slug)),
    };
    const editor = openEditorDocument("---\nslug: big\ntitle: Big\ndescription: A hundred blocks\ncontext: team\n---\n\nbody\n");
    let blocks: BodyBlock[] = Array.from({ length: 100 }, (_, index) => ({
      id: index + 1,
      type: index % 5 === 0 ? "content_ref" : "rich_text",
      content: index % 5 === 0 ? "" : `Paragraph ${index} for {{context.company}} with some words\nand a second line.`,
      slug: index % 5 === 0 ? `content-${index * 2}` : "",
      input: "",
      linkedToPrev: index % 3 === 1,
      optional: false,
    }));
    let typed = 0;
    measure(`${count} summaries: one keystroke (text form, validation, problems)`, 200, () => {
      typed += 1;
      blocks = blocks.map((block, index) => (index === 51 ? { ...block, content: `${block.content}${typed % 10}` } : block));
      const text = writePromptFile(editor, blocks);
      const validation = validatePrompt(editor.document, blocks, sets, t);
      const problems = [...validation.problems, ...renderProblems([], blocks, t)];
      return [text.length, bodyCounts(problems)];
    });
  });
});

describe("the raw output view", () => {
  it("over a 100,000-line output", () => {
    useLanguageStore.setState({ language: "en" });
    const restore = sizeWindowedLists(800, 18);
    const lines = Array.from({ length: 100_000 }, (_, index) =>
      index % 50 === 0 ? `## Section ${index}` : index % 10 === 0 ? `<item id="${index}">` : index % 10 === 9 ? "</item>" : `line ${index} with {{context.left}}`,
    );
    const result: RenderOutputDto = { text: lines.join("\n"), spans: [{ blockIndex: 0, startLine: 0, endLine: lines.length }], diagnostics: [] };
    const fold = { collapsed: new Set<string>(), toggle() {}, expand() {}, collapseAll() {}, expandAll() {}, foldableCount: 0, allCollapsed: false };
    let view: ReturnType<typeof render> | null = null;
    let run = 0;
    measure("100,000 lines: first draw of a new answer", 5, () => {
      view?.unmount();
      // A new text each run, as each render answer is.
      const answer = { ...result, text: `${result.text}\nrun ${run++}` };
      act(() => {
        view = render(<RawOutputView result={answer} loading={false} error={null} onLocateBlock={() => {}} fold={fold} />);
      });
      return document.querySelectorAll(".vlx-raw-line").length;
    });
    restore();
    cleanup();
  });
});
