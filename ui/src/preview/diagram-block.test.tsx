// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { useLanguageStore } from "../catalogue/language-store";
import { DiagramBlock } from "./diagram-block";

const pending = new Map<string, (svg: string) => void>();
const mermaid = {
  initialize: vi.fn(),
  parse: vi.fn(async (source: string) => !source.startsWith("bad")),
  render: vi.fn((id: string, source: string) => {
    // The renderer's scratch element, which a failed render may leave behind.
    const scratch = document.createElement("div");
    scratch.id = `d${id}`;
    document.body.append(scratch);
    return new Promise<{ svg: string }>((resolve) => pending.set(source, (svg) => resolve({ svg })));
  }),
};
vi.mock("mermaid", () => ({ default: mermaid }));

beforeEach(() => useLanguageStore.setState({ language: "en" }));
afterEach(() => {
  cleanup();
  pending.clear();
});

describe("the diagram block", () => {
  it("drops the answer for a source that has since changed", async () => {
    const { container, rerender } = render(<DiagramBlock source="graph TD; A" />);
    await waitFor(() => expect(pending.has("graph TD; A")).toBe(true));
    rerender(<DiagramBlock source="graph TD; B" />);
    await waitFor(() => expect(pending.has("graph TD; B")).toBe(true));
    pending.get("graph TD; B")!("<svg><text>B</text></svg>");
    await waitFor(() => expect(container.querySelector("svg")?.textContent).toBe("B"));
    pending.get("graph TD; A")!("<svg><text>A</text></svg>");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(container.querySelector("svg")?.textContent).toBe("B");
    expect(document.querySelectorAll('[id^="dmmd-"]')).toHaveLength(0);
    expect(mermaid.initialize).toHaveBeenCalledTimes(1);
    expect(mermaid.initialize.mock.calls[0][0]).toMatchObject({ startOnLoad: false, securityLevel: "strict", theme: "base" });
  });

  it("shows the source and the message for an invalid diagram", async () => {
    render(<DiagramBlock source="bad diagram" />);
    await screen.findByText("Mermaid: Invalid Mermaid syntax");
    screen.getByText("bad diagram");
    expect(mermaid.render).not.toHaveBeenCalledWith(expect.anything(), "bad diagram");
  });
});
