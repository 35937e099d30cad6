import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { artifactKey } from "../artifacts/artifact-key";
import { deferred, fakeCore, refusal, type FakeCore } from "../testing/fake-core";
import { artifactQuery } from "./artifact";
import { createQueryClient } from "./client";

const KEY = artifactKey({ kind: "prompt", slug: "greeting" });
let core: FakeCore;

beforeEach(() => {
  vi.useFakeTimers();
  core = fakeCore();
});
afterEach(() => vi.useRealTimers());

describe("the artifact query", () => {
  it.each([
    ["busy", () => Promise.reject(refusal("busy")), 4],
    ["unavailable", null, 4],
    ["stale", () => Promise.reject(refusal("stale")), 1],
    ["recovery", () => Promise.reject(refusal("recovery")), 1],
    ["a command failure", () => Promise.reject("no such artifact"), 1],
  ] as const)("retries 3 times after 1, 2, 4 s only when it clears by itself: %s", async (_, answer, loads) => {
    if (answer) core.answer("load", answer);
    else core.answer("repository_context", () => "not a token");
    const client = createQueryClient();
    client.fetchQuery(artifactQuery(KEY)).catch(() => {});
    await vi.advanceTimersByTimeAsync(6_900);
    const attempts = answer ? core.calls("load").length : core.calls("repository_context").length;
    expect(attempts).toBe(Math.min(loads, 3));
    await vi.advanceTimersByTimeAsync(8_000);
    expect(answer ? core.calls("load").length : core.calls("repository_context").length).toBe(loads);
  });

  it("sends the id parsed back from the key", async () => {
    const loaded = deferred();
    core.answer("load", (args) => {
      loaded.resolve(args);
      return { text: "t" };
    });
    const client = createQueryClient();
    await client.fetchQuery(artifactQuery(KEY));
    expect(await loaded.promise).toEqual({ id: { kind: "prompt", slug: "greeting" } });
  });
});
