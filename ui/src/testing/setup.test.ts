// The set-up's waits: `vi.waitFor` waits as long as the testing-library queries, unless a
// test names its own limit.
import { getConfig } from "@testing-library/dom";
import { describe, expect, it, vi } from "vitest";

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
