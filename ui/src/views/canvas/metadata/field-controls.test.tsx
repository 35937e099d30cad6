// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ArtifactSummary, CategoryEntryDto, MemoryMetaEntryDto } from "../../../bindings";
import { useLanguageStore } from "../../../catalogue/language-store";
import { Toasts } from "../../../components/chrome/toasts";
import { createQueryClient } from "../../../query/client";
import { withMemoryEntry } from "../../../query/memory-meta";
import { useProblemRegister } from "../../../ipc/error-report";
import { fakeCore, type FakeCore } from "../../../testing/fake-core";
import { sizeWindowedLists } from "../../../testing/windowed-sizes";
import { categoryRows, CategoryPicker, filterCategoryRows } from "./category-picker";
import { ColorPicker, CountedInput, CountedTextArea, FieldRow, TagInput, TextField, ToolChips } from "./field-controls";
import { addTag, deriveCategoryKey, normalizeTag } from "./field-text";

let core: FakeCore;
let client: QueryClient;

let unsizeLists: () => void;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  useLanguageStore.setState({ language: "en" });
  // The suggestions and the Used-by list show rows of 28 px.
  unsizeLists = sizeWindowedLists(224, 28);
});
afterEach(() => {
  cleanup();
  unsizeLists();
});

function withClient(node: React.ReactNode) {
  return render(
    <QueryClientProvider client={client}>
      {node}
      <Toasts />
    </QueryClientProvider>,
  );
}

// A control over a value held here, so each change shows as the next render would.
function Held<T>({ initial, children }: { initial: T; children(value: T, set: (next: T) => void): React.ReactNode }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      {children(value, setValue)}
      <output data-testid="value">{JSON.stringify(value)}</output>
    </>
  );
}
const held = () => JSON.parse(screen.getByTestId("value").textContent!);

describe("a field row", () => {
  const none = () => undefined;
  it.each([
    ["a text field", <TextField value="" onChange={none} />, "INPUT"],
    ["a counted input", <CountedInput value="" onChange={none} limit={10} />, "INPUT"],
    ["a counted text area", <CountedTextArea value="" onChange={none} limit={10} />, "TEXTAREA"],
    ["the tags' input", <TagInput tags={[]} onChange={none} vocabulary={[]} />, "INPUT"],
    ["the tools' input", <ToolChips value="" onChange={none} placeholder="" />, "INPUT"],
    ["a control with an id of its own that the row names", <TextField id="own" value="" onChange={none} />, "INPUT", "own"],
  ])("ties its visible label to %s", (_case, control, tag, own?: string) => {
    render(
      <FieldRow label="Model" htmlFor={own}>
        {control}
      </FieldRow>,
    );
    const label = screen.getByText("Model") as HTMLLabelElement;
    const named = document.getElementById(label.htmlFor);
    expect(named?.tagName).toBe(tag);
    expect((label.control ?? null) === named).toBe(true);
  });

  it("names the tools' input by the row's label and then by what the input does", () => {
    render(
      <FieldRow label="Allowed tools">
        <ToolChips value="Read" onChange={none} placeholder="" />
      </FieldRow>,
    );
    expect(screen.getByRole("textbox", { name: "Allowed tools Add a tool" }).tagName).toBe("INPUT");
  });
});

describe("a counted field over its limit", () => {
  const long = "Install and operate the service. ".repeat(14).trim();

  it.each([
    ["text area", CountedTextArea],
    ["input", CountedInput],
  ] as const)("the %s shows the whole text, says it is over, and lets a deleted letter be typed again", (_name, Field) => {
    render(<Held initial={long}>{(value, set) => <Field value={value} onChange={set} limit={300} label="Description" />}</Held>);
    const field = screen.getByLabelText("Description") as HTMLInputElement;
    expect(field.value).toBe(long);
    expect(field.maxLength).toBe(long.length);
    expect(screen.getByText(/over the limit/).textContent).toBe(`${long.length} characters, over the limit of 300. The text is kept whole; shorten it to type more.`);
    fireEvent.change(field, { target: { value: long.slice(1) } });
    expect(held()).toBe(long.slice(1));
    // The bound stays at the longest text the field held, so the letter fits again.
    expect(field.maxLength).toBe(long.length);
    fireEvent.change(field, { target: { value: long } });
    expect(held()).toBe(long);
  });

  it("within the limit, the bound is the limit and no message shows", () => {
    render(<Held initial="short">{(value, set) => <CountedTextArea value={value} onChange={set} limit={300} label="Description" />}</Held>);
    expect((screen.getByLabelText("Description") as HTMLTextAreaElement).maxLength).toBe(300);
    expect(screen.queryByText(/over the limit/)).toBeNull();
  });
});

describe("tags", () => {
  it.each([
    ["My Tag!", "my-tag"],
    ["  Spaced   out  ", "spaced-out"],
    ["a--b__c", "a-bc"],
    [`${"x".repeat(19)} yz`, "x".repeat(19)],
    [`${"ab-".repeat(30)}`, "ab-ab-ab-ab-ab-ab-ab"],
  ])("%j normalises to %j", (typed, tag) => expect(normalizeTag(typed)).toBe(tag));

  it.each([
    [[], "My Tag!", ["my-tag"], null],
    [[], "ab", [], "canvas.tagTooShort"],
    [["ab"], "ab", ["ab"], "canvas.tagDuplicate"],
    [["one-tag", "two-tag"], "three", ["one-tag", "two-tag"], null],
    [[], "!!!", [], null],
  ])("adding to %j the text %j", (chosen, typed, tags, error) => expect(addTag(chosen, typed)).toEqual({ tags, error }));

  it("shows the errors, then disables the input and hides suggestions at two tags", () => {
    render(<Held initial={[] as string[]}>{(tags, set) => <TagInput tags={tags} onChange={set} vocabulary={["alpha", "beta-tag"]} />}</Held>);
    const input = screen.getByLabelText<HTMLInputElement>("Tags");
    // The suggestions show only while the field has the focus.
    expect(screen.queryByText("alpha")).toBeNull();
    fireEvent.focus(input);
    screen.getByText("alpha");
    fireEvent.change(input, { target: { value: "ab" } });
    fireEvent.keyDown(input, { key: "Enter" });
    screen.getByText("At least 3 characters.");
    fireEvent.change(input, { target: { value: "My Tag!" } });
    expect(screen.queryByText("At least 3 characters.")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.click(screen.getByText("alpha"));
    expect(held()).toEqual(["my-tag", "alpha"]);
    expect(input.disabled).toBe(true);
    expect(input.placeholder).toBe("Remove a tag to add another");
    expect(screen.queryByText("beta-tag")).toBeNull();
    screen.getByText("2 of 2 tags");
  });
});

describe("tool chips and colours", () => {
  it("splits the tools text and writes it back joined", () => {
    render(<Held initial="Read, , Write ">{(value, set) => <ToolChips value={value} onChange={set} placeholder="Add a tool, then Enter" />}</Held>);
    expect(screen.getAllByRole("button", { name: /^Remove / })).toHaveLength(2);
    const input = screen.getByLabelText("Add a tool");
    fireEvent.change(input, { target: { value: " Read " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(held()).toBe("Read, , Write ");
    fireEvent.change(input, { target: { value: "Bash" } });
    fireEvent.blur(input);
    expect(held()).toBe("Read, Write, Bash");
    fireEvent.click(screen.getByRole("button", { name: "Remove Bash" }));
    expect(held()).toBe("Read, Write");
  });

  it("clears the colour when the selected one is clicked, and with None", () => {
    render(<Held initial="">{(value, set) => <ColorPicker value={value} onChange={set} />}</Held>);
    fireEvent.click(screen.getByRole("button", { name: "blue" }));
    expect(held()).toBe("blue");
    expect(screen.getByRole("button", { name: "blue" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "blue" }));
    expect(held()).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "red" }));
    fireEvent.click(screen.getByRole("button", { name: "None" }));
    expect(held()).toBe("");
  });
});

const entry = (key: string, label: string, kind: CategoryEntryDto["kind"] = "agent"): CategoryEntryDto => ({ kind, key, label, description: "", draft: false });
const registry = (entries: CategoryEntryDto[], parse_error: string | null = null) => ({ entries, exists: true, parse_error, hash: "h1" });

describe("categories", () => {
  it.each([
    ["Reglas de estilo", "reglas-de-estilo"],
    ["Configuración", "configuracin"],
    ["!!! ???", ""],
  ])("the label %j derives the key %j", (label, key) => expect(deriveCategoryKey(label)).toBe(key));

  it("sorts a kind's rows by label, counts usage, and filters by label or key", () => {
    const summaries = [{ kind: "agent", category: "qa" }, { kind: "agent", category: "qa" }, { kind: "command", category: "qa" }] as ArtifactSummary[];
    const rows = categoryRows(registry([entry("zz-tools", "beta"), entry("qa", "Alpha"), entry("qa", "Other", "command")]), summaries, "agent");
    expect(rows.map((row) => [row.entry.key, row.usage])).toEqual([["qa", 2], ["zz-tools", 0]]);
    expect(filterCategoryRows(rows, " zz-").map((row) => row.entry.label)).toEqual(["beta"]);
    expect(filterCategoryRows(rows, "ALP").map((row) => row.entry.key)).toEqual(["qa"]);
  });

  const openPicker = async (value = "") => {
    withClient(<Held initial={value}>{(current, set) => <CategoryPicker kind="agent" value={current} onChange={set} />}</Held>);
    fireEvent.click(await screen.findByRole("button", { name: value === "" ? "No category" : /./ }));
    return screen.findByPlaceholderText("Search or create a category…");
  };

  it("creates a category from the filter and takes its key", async () => {
    core.answer("list", () => []);
    core.answer("categories_registry", () => registry([entry("style", "Style")]));
    core.answer("save_categories_registry", () => ({ status: "saved", hash: "h2" }));
    const filter = await openPicker();
    fireEvent.change(filter, { target: { value: "style" } });
    expect(screen.queryByText(/^Create "/)).toBeNull();
    fireEvent.change(filter, { target: { value: "Reglas de estilo" } });
    fireEvent.click(screen.getByText('Create "Reglas de estilo"…'));
    screen.getByText("Key: reglas-de-estilo");
    fireEvent.click(screen.getByRole("button", { name: "Create category" }));
    await waitFor(() => expect(held()).toBe("reglas-de-estilo"));
    const saved = core.calls("save_categories_registry")[0].args;
    expect(saved.expectedHash).toBe("h1");
    expect((saved.entries as CategoryEntryDto[]).map((e) => e.key)).toEqual(["style", "reglas-de-estilo"]);
  });

  it("keeps the form on a conflict and refuses a key too short", async () => {
    core.answer("list", () => []);
    core.answer("categories_registry", () => registry([]));
    core.answer("save_categories_registry", () => ({ status: "disk_conflict" }));
    const filter = await openPicker();
    fireEvent.change(filter, { target: { value: "Docs" } });
    fireEvent.keyDown(filter, { key: "ArrowDown" });
    fireEvent.keyDown(filter, { key: "Enter" });
    const name = screen.getByLabelText<HTMLInputElement>("Name");
    fireEvent.change(name, { target: { value: "???" } });
    screen.getByText("Key: —");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Create category" }).disabled).toBe(true);
    fireEvent.change(name, { target: { value: "Docs" } });
    fireEvent.click(screen.getByRole("button", { name: "Create category" }));
    await screen.findByText("The categories registry changed on disk. Try again.");
    expect(screen.getByLabelText("Name")).toBeTruthy();
    expect(held()).toBe("");
  });

  it("offers no Create or Register while the registry is broken, and reports it", async () => {
    core.answer("list", () => []);
    core.answer("categories_registry", () => registry([], "conflict markers"));
    const filter = await openPicker("orphan");
    fireEvent.change(filter, { target: { value: "New one" } });
    expect(screen.queryByText(/^Create "/)).toBeNull();
    expect(screen.queryByText(/^Register "/)).toBeNull();
    screen.getByText(/categories\.yaml is broken/);
    expect(useProblemRegister.getState().entries.some(({ report }) => report.details === "conflict markers")).toBe(true);
  });
});

describe("the memory entry list", () => {
  const mine = { context: "global", subpath: "" };
  const other: MemoryMetaEntryDto = { context: "web", subpath: "api", category: "qa", featured: true, draft: false };
  it.each([
    ["replaces this memory's entry", [other, { ...mine, category: "x", featured: false, draft: false }], { category: "docs", featured: true, draft: false }, [other, { ...mine, category: "docs", featured: true, draft: false }]],
    ["adds one", [other], { category: "", featured: false, draft: true }, [other, { ...mine, category: null, featured: false, draft: true }]],
    ["removes an entry that carries nothing", [{ ...mine, category: "x", featured: true, draft: false }, other], { category: "", featured: false, draft: false }, [other]],
  ])("%s", (_name, entries, values, expected) => expect(withMemoryEntry(entries, mine, values)).toEqual(expected));
});
