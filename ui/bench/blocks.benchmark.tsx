// @vitest-environment jsdom
// The blocks editor at scale: the target picker's filtering and drawing per keystroke over
// many content summaries, and reading and writing a prompt body of 1,000 blocks. Run by
// hand (npm run benchmark:blocks), never by CTest.
import { describe, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { BodyBlock } from "../src/blocks/body-block";
import { readPromptBody, writePromptBody } from "../src/blocks/prompt-body";
import { useLanguageStore } from "../src/catalogue/language-store";
import { ListPicker } from "../src/components/pickers/list-picker";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { summary } from "../src/testing/summaries";
import { targetItems } from "../src/views/canvas/blocks/ref-block-view";
import { measure } from "./measure";

describe("target picker", () => {
  it.each([1_000, 10_000])("over %i content summaries", (count) => {
    useLanguageStore.setState({ language: "en" });
    const restore = sizeWindowedLists(320, 34);
    const items = targetItems(Array.from({ length: count }, (_, index) =>
      summary({ kind: "content", slug: `content-${index}` }, { title: `Content number ${index}`, context_tag: index % 3 === 0 ? "shop" : null }),
    ), null);
    const sections = [{ items, emptyMessage: "none" }];
    render(<ListPicker title="Change target" sections={sections} current={null} defaultContextFilter={null} onPick={() => {}} onClose={() => {}} />);
    const search = screen.getByPlaceholderText("Search…");
    const queries = ["c", "co", "con", "cont", "conte", "content-", "content-9", "content-99", "content-9", "content-"];
    let typed = 0;
    measure(`${count} summaries: one keystroke (filter and draw)`, 40, () => {
      const value = queries[typed++ % queries.length];
      act(() => {
        fireEvent.change(search, { target: { value } });
      });
      return document.querySelectorAll("[role=option]").length;
    });
    restore();
    cleanup();
  });
});

describe("prompt body", () => {
  const blocks: BodyBlock[] = Array.from({ length: 1_000 }, (_, index) => ({
    id: index + 1,
    type: index % 4 === 0 ? "content_ref" : "rich_text",
    content: index % 4 === 0 ? "" : `Paragraph ${index} with {{context.key}} and a few words\nover two lines.`,
    slug: index % 4 === 0 ? `content-${index}` : "",
    input: "",
    linkedToPrev: index % 5 === 1,
    optional: index % 7 === 0,
  }));
  const body = writePromptBody(blocks);

  it("reads and writes 1,000 blocks", () => {
    let id = 0;
    measure("1,000 blocks: read", 20, () => readPromptBody(body, () => ++id));
    measure("1,000 blocks: write", 20, () => writePromptBody(blocks));
  });
});
