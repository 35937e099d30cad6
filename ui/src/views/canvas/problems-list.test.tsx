// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useLanguageStore } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { ProblemsSummary, problemLocation, problemText, type ListedProblem } from "./problems-list";

const t = translatorFor("en");
const body = { kind: "body" } as const;

beforeEach(() => useLanguageStore.setState({ language: "en" }));
afterEach(cleanup);

describe("problem texts and places", () => {
  it.each<[string, ListedProblem, string, string]>([
    ["a block of a content reference", { key: "blk", sev: "error", code: "refMissing", target: { kind: "block", id: 9, index: 2, blockType: "content_ref" }, data: { slug: "intro" } }, 'Target "intro" does not exist.', "Block 3 · Content"],
    ["a count that is absent", { key: "v", sev: "warning", code: "ctxListRefBroken", target: { kind: "value", index: 0 }, data: { key: "docs" } }, "0 broken references.", "Value · docs"],
    ["a placeholder inside the braces", { key: "ph", sev: "error", code: "placeholderMissing", target: { kind: "input", id: 1 }, data: { name: "topic" } }, "{{input.topic}} is not declared.", "Inputs · topic"],
    ["a detail given as it is", { key: "r", sev: "error", code: "renderCycle", target: body, data: { detail: "a → b → a" } }, "a → b → a", "Body"],
    ["a missing text value", { key: "m", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" } }, 'Context tag "" does not exist.', "Metadata"],
  ])("%s", (_name, problem, text, location) => {
    expect([problemText(problem, t), problemLocation(problem, t)]).toEqual([text, location]);
  });
});

describe("the problems summary", () => {
  const problems: ListedProblem[] = [
    { key: "w1", sev: "warning", code: "emptyBody", target: body },
    { key: "e1", sev: "error", code: "titleRequired", target: { kind: "meta", field: "title" } },
    { key: "e2", sev: "error", code: "placeholderMissing", target: { kind: "block", id: 1, index: 0, blockType: "rich_text" }, data: { name: "topic" }, fix: { kind: "declareInput", name: "topic" } },
    { key: "w2", sev: "warning", code: "ctxListRefBroken", target: { kind: "value", index: 1 }, data: { broken: 2 }, fix: { kind: "removeBroken" } },
  ];

  it("counts, lists errors before warnings in the editor's order, and offers the fixes", () => {
    const navigate = vi.fn();
    const fix = vi.fn();
    render(<ProblemsSummary problems={problems} onNavigate={navigate} onFix={fix} />);
    fireEvent.click(screen.getByTitle("Validation problems. Click to navigate."));
    expect(screen.getByText("2 errors")).toBeTruthy();
    expect(screen.getByText("2 warnings")).toBeTruthy();
    expect(screen.getByText("Problems · 4")).toBeTruthy();
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".vlx-problem-text")?.textContent)).toEqual([
      "Title is missing.",
      "{{input.topic}} is not declared.",
      "Body is empty.",
      "2 broken references.",
    ]);
    // The hint of a row without a fix, else its fix button.
    const ends = rows.map((row) => (row.querySelector(".vlx-problem-hint") ?? within(row).getAllByRole("button")[1]).textContent?.trim());
    expect(ends).toEqual(["Open metadata", 'Declare "topic"', "Go", "Remove broken"]);
    expect(rows[0].querySelector(".vlx-problem-location")?.textContent).toBe("Metadata");
    expect(within(rows[1]).getByTitle('Input "topic" declared (Text, required).')).toBeTruthy();
    fireEvent.click(within(rows[1]).getByText('Declare "topic"'));
    expect(fix).toHaveBeenCalledWith(problems[2]);
    expect(screen.queryByText("Problems · 4")).toBeTruthy();
    fireEvent.click(within(rows[2]).getByText("Body is empty."));
    expect(navigate).toHaveBeenCalledWith(problems[0]);
    expect(screen.queryByText("Problems · 4")).toBeNull();
  });

  it("without problems shows No problems and closes the list", () => {
    const { rerender } = render(<ProblemsSummary problems={problems} onNavigate={() => {}} />);
    fireEvent.click(screen.getByTitle("Validation problems. Click to navigate."));
    rerender(<ProblemsSummary problems={[]} onNavigate={() => {}} />);
    expect(screen.getByText("No problems")).toBeTruthy();
    expect(screen.queryByText(/Problems ·/)).toBeNull();
  });

  it("counts the files the sync refuses instead of saying No problems", () => {
    const { rerender } = render(<ProblemsSummary problems={[]} refused={2} onNavigate={() => {}} />);
    expect(screen.getByText("2 files cannot be deployed. Open them to see why.")).toBeTruthy();
    expect(screen.queryByText("No problems")).toBeNull();
    rerender(<ProblemsSummary problems={[]} refused={0} onNavigate={() => {}} />);
    expect(screen.getByText("No problems")).toBeTruthy();
  });
});
