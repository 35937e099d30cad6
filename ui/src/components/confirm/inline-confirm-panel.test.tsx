// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLanguageStore } from "../../catalogue/language-store";
import { InlineConfirmPanel, type InlineConfirmPanelProps } from "./inline-confirm-panel";

const props = (overrides: Partial<InlineConfirmPanelProps> = {}): InlineConfirmPanelProps => ({
  open: true,
  title: "Close PR #3?",
  confirmLabel: "I'm sure, close it",
  confirming: false,
  onCancel: vi.fn(),
  onConfirm: vi.fn(),
  ...overrides,
});

const buttons = () => screen.getAllByRole("button") as HTMLButtonElement[];

beforeEach(() => useLanguageStore.setState({ language: "en" }));
afterEach(cleanup);

describe("the inline confirmation", () => {
  it("renders nothing while closed", () => {
    const { container } = render(<InlineConfirmPanel {...props({ open: false })} />);
    expect(container.innerHTML).toBe("");
  });

  it("shows its title, description and losses, and answers both buttons", () => {
    const given = props({ description: "Its branch is deleted.", losses: ["prompts/a.md", "prompts/b.md"] });
    render(<InlineConfirmPanel {...given} />);
    expect(screen.getByText("Its branch is deleted.")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(["prompts/a.md", "prompts/b.md"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "I'm sure, close it" }));
    expect(given.onCancel).toHaveBeenCalledOnce();
    expect(given.onConfirm).toHaveBeenCalledOnce();
  });

  it.each([
    ["the defaults", {}, ["Cancel", "Working…"]],
    ["the caller's labels", { cancelLabel: "Keep it", confirmingLabel: "Closing…" }, ["Keep it", "Closing…"]],
  ])("while confirming disables both buttons, with %s", (_name, labels, shown) => {
    const given = props({ confirming: true, ...labels });
    render(<InlineConfirmPanel {...given} />);
    expect(buttons().map((button) => [button.textContent, button.disabled])).toEqual(shown.map((text) => [text, true]));
    for (const button of buttons()) fireEvent.click(button);
    expect(given.onConfirm).not.toHaveBeenCalled();
  });
});
