// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ContextValues } from "../../../blocks/body-block";
import { useLanguageStore } from "../../../catalogue/language-store";
import { TooltipProvider } from "../../../components/ui/tooltip";
import { emptyConfig, type InputRow } from "../../../flow-inputs/input-row";
import { useUndoStore } from "../../../stores/undo";
import { RichTextBlockEditor, type RichTextBlockEditorProps } from "./rich-text-block-editor";

const input = (id: number, name: string, type: InputRow["type"] = "text"): InputRow => ({ id, name, type, required: false, config: emptyConfig(type) });
const INPUTS = [input(1, "topic"), input(2, "line"), input(3, "")];

beforeEach(() => {
  useLanguageStore.setState({ language: "en" });
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function show(props: Partial<RichTextBlockEditorProps>) {
  const onEditText = vi.fn();
  const view = (content: string) => (
    <TooltipProvider>
      <RichTextBlockEditor content={content} inputs={INPUTS} namespaces={["input", "context"]} readOnly={false} autoFocus={false} onEditText={onEditText} {...props} />
    </TooltipProvider>
  );
  const rendered = render(view(props.content ?? ""));
  const area = screen.getByRole("textbox") as HTMLTextAreaElement;
  // Types as the user does: the host echoes the text back.
  const type = (text: string) => {
    area.focus();
    fireEvent.change(area, { target: { value: text } });
    area.setSelectionRange(text.length, text.length);
    rendered.rerender(view(text));
    act(() => void vi.runOnlyPendingTimers());
  };
  return { area, type, onEditText };
}

describe("text block editor", () => {
  it("offers the named inputs after {{in, closes on a space and replaces from {{ to the caret", () => {
    const { area, type, onEditText } = show({});
    type("Hi {{in");
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["topicinput", "lineinput"]);
    type("Hi {{li");
    expect(screen.getAllByRole("option")).toHaveLength(1);
    fireEvent.keyDown(area, { key: "Enter" });
    expect(onEditText).toHaveBeenLastCalledWith("Hi {{input.line}}");
    type("Hi {{in ");
    expect(screen.queryByRole("option")).toBeNull();
  });

  it("colours placeholders and says why an insert button is disabled", () => {
    const values: ContextValues = new Map([["team", { type: "scalar", value: "Core" }]]);
    show({ content: "{{input.topic}} {{input.nope}} {{context.team}}", contextValues: values });
    const tones = [...document.querySelectorAll(".vlx-ph")].map((span) => `${span.textContent}:${span.getAttribute("data-tone")}`);
    expect(tones).toEqual(["{{input.topic}}:ok", "{{input.nope}}:bad", "{{context.team}}:ok"]);
    cleanup();
    show({ inputs: [], contextValues: new Map(), namespaces: ["input", "context"] });
    const [inputButton, contextButton] = screen.getAllByRole("button").filter((button) => /^(input|context)$/.test(button.textContent ?? ""));
    expect([(inputButton as HTMLButtonElement).disabled, (contextButton as HTMLButtonElement).disabled]).toEqual([true, true]);
  });

  it("inlines context values into a copy the user may take", () => {
    const onInlineContext = vi.fn();
    const values: ContextValues = new Map([["team", { type: "list", value: ["a", "b"] }]]);
    show({ content: "For {{context.team}}.", contextValues: values, onInlineContext });
    fireEvent.click(screen.getByRole("button", { name: "Expand" }));
    expect(screen.getByText("For a, b.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Detach" }));
    expect(onInlineContext).toHaveBeenCalledWith("For a, b.");
  });
});

describe("the block's undo keys", () => {
  const TEXT = "Hi {{context.x}}";
  function withTokenStep(blockId: number, key = `tok:${blockId}:1`) {
    const undo = vi.fn();
    const redo = vi.fn();
    useUndoStore.setState({ past: [], future: [], onExecuted: null });
    const stepText = { blockId: Number(/^tok:(\d+):/.exec(key)?.[1] ?? blockId), text: TEXT };
    useUndoStore.getState().record({ label: "insertion", coalesceKey: key, stepText, undo, redo });
    return { undo, redo };
  }
  const press = (area: HTMLTextAreaElement, key: string, shift = false) => !fireEvent.keyDown(area, { key, ctrlKey: true, shiftKey: shift });

  it.each([
    ["its own token step while the text is as the step left it", 1, TEXT, "tok:1:1", true],
    ["the text typed over since", 1, `${TEXT}!`, "tok:1:1", false],
    ["a token step of block 12", 1, TEXT, "tok:12:1", false],
    ["a step of another kind", 1, TEXT, "pv:x", false],
  ])("Ctrl+Z goes to the history for %s", (_name, blockId, content, key, owned) => {
    const steps = withTokenStep(blockId, key);
    const { area } = show({ blockId, content });
    expect(press(area, "z")).toBe(owned);
    expect(steps.undo).toHaveBeenCalledTimes(owned ? 1 : 0);
  });

  it("Ctrl+Y and Ctrl+Shift+Z redo through it right after the undo", () => {
    const steps = withTokenStep(1);
    const { area } = show({ blockId: 1, content: TEXT });
    expect(press(area, "z")).toBe(true);
    expect(press(area, "y")).toBe(true);
    expect(steps.redo).toHaveBeenCalledTimes(1);
    expect(press(area, "z")).toBe(true);
    expect(press(area, "Z", true)).toBe(true);
    expect(steps.redo).toHaveBeenCalledTimes(2);
  });

  it("leaves the keys alone while read-only", () => {
    const steps = withTokenStep(1);
    const { area } = show({ blockId: 1, content: TEXT, readOnly: true });
    expect(press(area, "z")).toBe(false);
    expect(steps.undo).not.toHaveBeenCalled();
  });
});

describe("the text area's height", () => {
  it("fits each area of one commit to its text, once each, after the commit", async () => {
    const log: string[] = [];
    const lines = (element: HTMLTextAreaElement) => element.value.split("\n").length;
    vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      log.push(`read ${lines(this)}`);
      return lines(this) * 20;
    });
    const styleOf = (element: HTMLTextAreaElement) => element.style;
    const props = { inputs: INPUTS, readOnly: false, autoFocus: false, onEditText: () => {} };
    render(
      <TooltipProvider>
        <RichTextBlockEditor content="one" {...props} namespaces={["input"]} />
        <RichTextBlockEditor content={"two\nlines"} {...props} namespaces={["input"]} />
        <RichTextBlockEditor content={"three\nlines\nhere"} {...props} namespaces={["input"]} />
      </TooltipProvider>,
    );
    expect(log).toEqual([]);
    await act(async () => {});
    const areas = screen.getAllByRole<HTMLTextAreaElement>("textbox");
    expect(areas.map((area) => styleOf(area).height)).toEqual(["20px", "40px", "60px"]);
    expect(log).toEqual(["read 1", "read 2", "read 3"]);
  });

  it("is left to the engine where it sizes text areas to their text: nothing is measured or set", async () => {
    vi.stubGlobal("CSS", { supports: (property: string, value: string) => property === "field-sizing" && value === "content" });
    try {
      const read = vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get");
      const { area, type } = show({ content: "one" });
      await act(async () => {});
      type("one\ntwo\nthree");
      await act(async () => {});
      expect(read).not.toHaveBeenCalled();
      expect(area.style.height).toBe("");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
