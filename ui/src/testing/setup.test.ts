// @vitest-environment jsdom
// The set-up's waits: `vi.waitFor` waits as long as the testing-library queries, unless a
// test names its own limit; and each test starts with no toast of an earlier one.
import { createElement } from "react";
import { cleanup, render, screen } from "@testing-library/react";
import { getConfig } from "@testing-library/dom";
import { toast, Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";

describe("the component tests' waits", () => {
  it("give vi.waitFor the queries' limit, past Vitest's one second", async () => {
    expect(getConfig().asyncUtilTimeout).toBeGreaterThan(1_300);
    const start = Date.now();
    await vi.waitFor(() => expect(Date.now() - start).toBeGreaterThan(1_300), { interval: 100 });
  });

  it("keep a limit the test names", async () => {
    const start = Date.now();
    await expect(vi.waitFor(() => expect(Date.now() - start).toBeGreaterThan(2_000), 200)).rejects.toThrow();
    expect(Date.now() - start).toBeLessThan(getConfig().asyncUtilTimeout);
  });
});

describe("the toasts between tests", () => {
  afterEach(cleanup);

  it("shows a test's own toast", async () => {
    render(createElement(Toaster));
    toast.success("Raised by the first test.");
    await screen.findByText("Raised by the first test.");
  });

  it("shows none of an earlier test's", async () => {
    render(createElement(Toaster));
    toast.success("Raised by the second test.");
    await screen.findByText("Raised by the second test.");
    expect(screen.queryByText("Raised by the first test.")).toBeNull();
  });
});
