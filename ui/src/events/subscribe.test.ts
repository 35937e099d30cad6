import { beforeEach, describe, expect, it } from "vitest";
import { deferred, fakeCore, TOKEN, type FakeCore } from "../testing/fake-core";
import { subscribeToRepositoryEvents } from "./subscribe";

const OLD = "0123abcd-0123-4567-89ab-0123456789ab/0";
let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
});

async function subscribed() {
  const handled: unknown[] = [];
  const stop = await subscribeToRepositoryEvents<unknown>(core.gate, "repository-sync-event", (payload) => void handled.push(payload));
  return { handled, stop };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the token filter", () => {
  it("handles an envelope of the current token and drops one of a previous mount", async () => {
    await core.gate.ready();
    const { handled } = await subscribed();
    core.emit("repository-sync-event", { context: OLD, payload: { kind: "old" } });
    core.emit("repository-sync-event", { context: TOKEN, payload: { kind: "now" } });
    await flush();
    expect(handled).toEqual([{ kind: "now" }]);
  });

  it("drops an envelope without payload", async () => {
    await core.gate.ready();
    const { handled } = await subscribed();
    core.emit("repository-sync-event", { context: TOKEN });
    core.emit("repository-sync-event", { context: TOKEN, payload: null });
    await flush();
    expect(handled).toEqual([]);
  });

  it("holds an early event until the token is known, then handles it once when it is the current one", async () => {
    const token = deferred<string>();
    core.answer("repository_context", () => token.promise);
    const { handled } = await subscribed();
    core.emit("repository-sync-event", { context: TOKEN, payload: { kind: "early" } });
    core.emit("repository-sync-event", { context: OLD, payload: { kind: "stale" } });
    await flush();
    expect(handled).toEqual([]);
    token.resolve(TOKEN);
    await flush();
    await flush();
    expect(handled).toEqual([{ kind: "early" }]);
  });

  it("handles nothing after the unsubscribe", async () => {
    await core.gate.ready();
    const { handled, stop } = await subscribed();
    stop();
    core.emit("repository-sync-event", { context: TOKEN, payload: { kind: "late" } });
    await flush();
    expect(handled).toEqual([]);
  });
});
