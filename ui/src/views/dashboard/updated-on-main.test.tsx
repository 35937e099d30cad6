// @vitest-environment jsdom
// A card's last change on main: nothing for a file main never held, and "unknown" once
// the times could not be read, never the same blank as "never merged".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { artifactKey } from "../../artifacts/artifact-key";
import { commands } from "../../bindings";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { TooltipProvider } from "../../components/ui/tooltip";
import { useLastModifiedOnMain } from "../../query/search";
import { UpdatedOnMain } from "./artifact-card";

const PROMPT = artifactKey({ kind: "prompt", slug: "p" });

function wrapper(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

describe("the last change on main", () => {
  beforeEach(() => useLanguageStore.setState({ language: "en" }));
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("reads unknown after a failed read, and nothing for a file main never held", async () => {
    vi.spyOn(commands, "listArtifactsLastModified").mockResolvedValue({ status: "error", error: "git subprocess exceeded its timeout" });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const { result } = renderHook(() => useLastModifiedOnMain(), { wrapper: wrapper(client) });
    await waitFor(() => expect(result.current(PROMPT)).toBeNull());

    const { container, rerender } = render(
      <TooltipProvider>
        <UpdatedOnMain iso={undefined} />
      </TooltipProvider>,
    );
    expect(container.textContent).toBe("");
    rerender(
      <TooltipProvider>
        <UpdatedOnMain iso={result.current(PROMPT)} />
      </TooltipProvider>,
    );
    expect(screen.getByText(en["dashboard.updatedOnMainUnknown"])).toBeTruthy();
  });

  it("reads a file main never held as nothing once the times are read", async () => {
    vi.spyOn(commands, "listArtifactsLastModified").mockResolvedValue({
      status: "ok",
      data: [{ id: { kind: "prompt", slug: "p" }, lastModifiedIso: null }],
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const { result } = renderHook(() => useLastModifiedOnMain(), { wrapper: wrapper(client) });
    await waitFor(() => expect(client.getQueryState(["last-modified-main"])?.status).toBe("success"));
    expect(result.current(PROMPT)).toBeUndefined();
  });
});
