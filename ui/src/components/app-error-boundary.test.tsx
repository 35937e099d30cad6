// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "../query/client";
import { fakeCore } from "../testing/fake-core";
import { useLanguageStore } from "../catalogue/language-store";
import { useProblemRegister } from "../ipc/error-report";
import { AppErrorBoundary } from "./app-error-boundary";

function Throwing(): never {
  throw new Error("the view broke");
}

let errors: unknown[][];
const withClient = (node: ReactNode) => <QueryClientProvider client={createQueryClient()}>{node}</QueryClientProvider>;
beforeEach(() => {
  fakeCore().answer("triage_inbox", () => "");
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...values: unknown[]) => void errors.push(values));
  useProblemRegister.setState({ entries: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("AppErrorBoundary", () => {
  it("replaces a view that throws by the crash screen with Reload, and registers the error", () => {
    useLanguageStore.setState({ language: "en" });
    render(
      withClient(
        <AppErrorBoundary>
          <Throwing />
        </AppErrorBoundary>,
      ),
    );
    expect(screen.getByRole("heading").textContent).toBe("Veltrix hit an unexpected error");
    expect(screen.getByText("the view broke")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Diagnose a problem" })).toBeTruthy();
    expect(screen.getByText("The error on screen goes with it.")).toBeTruthy();
    const crash = errors.find((values) => values[0] === "Veltrix crashed during render");
    expect(crash?.[1]).toBeInstanceOf(Error);
    expect(String(crash?.[2])).toContain("Throwing");
    expect(useProblemRegister.getState().entries.map((entry) => entry.report.message)).toEqual(["the view broke"]);
  });

  it("keeps the language of the moment of the crash", () => {
    useLanguageStore.setState({ language: "es" });
    render(
      withClient(
        <AppErrorBoundary>
          <Throwing />
        </AppErrorBoundary>,
      ),
    );
    useLanguageStore.setState({ language: "en" });
    expect(screen.getByRole("button", { name: "Recargar" })).toBeTruthy();
  });

  it("shows its children while they render", () => {
    render(
      <AppErrorBoundary>
        <p>fine</p>
      </AppErrorBoundary>,
    );
    expect(screen.getByText("fine")).toBeTruthy();
  });
});
