// @vitest-environment jsdom
// The room the toasts take above an open dialog: made as they come, kept while the dialog
// stays (its buttons do not move back under a pointer as they go), given back with it.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { Toasts, TOP_ROOM } from "./toasts";

const topRoom = () => document.documentElement.style.getPropertyValue(TOP_ROOM);

afterEach(() => {
  cleanup();
  document.body.style.pointerEvents = "";
});

describe("the toasts over a dialog", () => {
  it("keep the room they made at the top while the dialog stays, and give it back once it closes", async () => {
    render(<Toasts />);
    // What the dialog primitives do while a modal is open.
    act(() => void (document.body.style.pointerEvents = "none"));
    act(() => void toast("Saved"));
    await waitFor(() => expect(topRoom()).not.toBe(""));
    const made = topRoom();
    act(() => void toast.dismiss());
    await waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
    expect(topRoom()).toBe(made);
    act(() => void (document.body.style.pointerEvents = ""));
    await waitFor(() => expect(topRoom()).toBe(""));
  });
});
