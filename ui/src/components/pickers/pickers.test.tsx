// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLanguageStore } from "../../catalogue/language-store";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { GridPicker } from "./grid-picker";
import { ListPicker, type ListPickerSection } from "./list-picker";

beforeEach(() => {
  useLanguageStore.setState({ language: "en" });
  sizeWindowedLists(320, 34);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const SECTIONS: ListPickerSection[] = [
  {
    items: [
      { key: "cs-rules-brennick", title: "House rules", sub: "cs-rules-brennick", contextTag: "shop", icon: null },
      { key: "welcome", title: "Welcome", sub: "welcome", contextTag: null, icon: null },
    ],
    emptyMessage: "Nothing here",
  },
];

function list(props: Partial<Parameters<typeof ListPicker>[0]> = {}) {
  const onPick = vi.fn();
  render(<ListPicker title="Pick" sections={SECTIONS} current={null} onPick={onPick} onClose={() => {}} {...props} />);
  return { onPick, search: screen.getByPlaceholderText("Search…") };
}

describe("list picker", () => {
  it("finds an item by a fragment of its key and picks the highlighted row with Enter", () => {
    const { onPick, search } = list({ countLabel: (n, m) => `${n} of ${m}` });
    fireEvent.change(search, { target: { value: "BRENN" } });
    expect(screen.getAllByRole("option").map((row) => row.textContent)).toEqual(["House rulescs-rules-brennick"]);
    expect(screen.getByText("1 of 2")).toBeTruthy();
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onPick).toHaveBeenCalledWith("cs-rules-brennick");
  });

  it("picks the empty key with Enter on a fresh dialog that allows none", () => {
    const { onPick, search } = list({ allowNone: true, current: "welcome" });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onPick).toHaveBeenCalledWith("");
  });

  it("moves the highlight within the rows and stops at the ends", () => {
    const { onPick, search } = list();
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown"]) fireEvent.keyDown(search, { key });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onPick).toHaveBeenCalledWith("welcome");
  });

  it("filters by context only when the caller gives a default filter", () => {
    list({ defaultContextFilter: null });
    expect(screen.queryByText("Filter by context")).toBeNull();
    expect(screen.queryByLabelText("Clear context filter")).toBeNull();
    cleanup();
    list({ defaultContextFilter: "shop" });
    expect(screen.getAllByRole("option")).toHaveLength(1);
    fireEvent.click(screen.getByLabelText("Clear context filter"));
    expect(screen.getAllByRole("option")).toHaveLength(2);
    fireEvent.click(screen.getByText("Filter by context"));
    expect(screen.getAllByRole("option")).toHaveLength(1);
  });

  it("shows a section's empty message only while nothing narrows it", () => {
    const { search } = list({ sections: [{ items: [], emptyMessage: "Nothing here" }] });
    expect(screen.getByText("Nothing here")).toBeTruthy();
    fireEvent.change(search, { target: { value: "x" } });
    expect(screen.getByText("No matches.")).toBeTruthy();
  });
});

describe("grid picker", () => {
  const items = ["a", "b", "c"].map((key) => ({ key, name: key.toUpperCase(), token: key, desc: "", icon: null }));

  it("picks by digit, ignores digits beyond the items and clamps the arrows", () => {
    const onPick = vi.fn();
    render(<GridPicker title="Kinds" items={items} current="b" onPick={onPick} onClose={() => {}} preview={(key) => <span>preview {key}</span>} />);
    const grid = screen.getByRole("listbox");
    fireEvent.keyDown(grid, { key: "4" });
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.getByText("preview b")).toBeTruthy();
    fireEvent.keyDown(grid, { key: "ArrowDown" });
    expect(screen.getByText("preview c")).toBeTruthy();
    fireEvent.keyDown(grid, { key: "Enter" });
    expect(onPick).toHaveBeenLastCalledWith("c");
    fireEvent.keyDown(grid, { key: "1" });
    expect(onPick).toHaveBeenLastCalledWith("a");
    expect(screen.getByText("1 to 3 picks · arrows navigate · Enter confirms · Esc closes")).toBeTruthy();
  });
});
