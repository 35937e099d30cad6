// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { createQueryClient } from "../query/client";
import { fakeCore } from "../testing/fake-core";
import { createAppRouter } from "./router";

vi.mock("../views/home/empty-state", () => ({
  EmptyState: function BrokenHome(): never {
    throw new Error("the home view broke");
  },
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a route view that throws", () => {
  it("gives the titlebar over the crash screen, in the boot's language, and logs the crash with its component stack", async () => {
    const errors: unknown[][] = [];
    vi.spyOn(console, "error").mockImplementation((...values: unknown[]) => void errors.push(values));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const core = fakeCore();
    core.answer("data_folder_boot", () => ({ status: "selected", path: "/data", mounted: true }));
    core.answer("validate_data_folder", () => ({ status: "ok", repo_url: "https://github.test/a/b.git" }));
    render(
      <QueryClientProvider client={createQueryClient()}>
        <RouterProvider router={createAppRouter(createMemoryHistory({ initialEntries: ["/"] }))} />
      </QueryClientProvider>,
    );
    expect((await screen.findByRole("heading")).textContent).toBe("Veltrix encontró un error inesperado");
    expect(screen.getByText("the home view broke")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Recargar" })).toBeTruthy();
    expect(document.querySelector(".vlx-titlebar-brand")?.textContent).toBe("Veltrix");
    const crash = errors.find((values) => values[0] === "Veltrix crashed during render");
    expect((crash?.[1] as Error).message).toBe("the home view broke");
    expect(String(crash?.[2])).toContain("BrokenHome");
  });
});
