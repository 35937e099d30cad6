import { describe, expect, it } from "vitest";
import { RepositoryAccessError } from "./gate";
import {
  errorText,
  RepositoryChangeError,
  RepositoryContentError,
  unwrapRepositoryChange,
  unwrapRepositoryContent,
  unwrapResult,
  upstreamFailureAction,
  upstreamFailureText,
  wrapResult,
} from "./results";

describe("wrapResult", () => {
  it.each([
    ["a value", () => Promise.resolve(3), { status: "ok", data: 3 }],
    ["a text failure", () => Promise.reject("no"), { status: "error", error: "no" }],
    ["a typed failure", () => Promise.reject({ kind: "io" }), { status: "error", error: { kind: "io" } }],
  ])("wraps %s", async (_, call, envelope) => {
    expect(await wrapResult(call())).toEqual(envelope);
  });

  it.each([new Error("thrown"), new RepositoryAccessError("busy")])("rejects again with the page error %s", async (error) => {
    await expect(wrapResult(Promise.reject(error))).rejects.toBe(error);
  });
});

describe("unwrapping", () => {
  it("unwrapResult gives the data or a page error whose message is the error value", async () => {
    expect(await unwrapResult(Promise.resolve({ status: "ok", data: 1 }))).toBe(1);
    await expect(unwrapResult(Promise.resolve({ status: "error", error: { kind: "io" } }))).rejects.toThrow('{"kind":"io"}');
  });

  it("unwrapRepositoryContent and unwrapRepositoryChange carry the failure", async () => {
    const content = await unwrapRepositoryContent(Promise.resolve({ status: "error", error: { kind: "network" } })).catch(
      (error: unknown) => error,
    );
    expect(content).toBeInstanceOf(RepositoryContentError);
    expect(content).toMatchObject({ message: "Repository content could not be loaded", failure: { kind: "network" } });
    const change = await unwrapRepositoryChange(Promise.resolve({ status: "error", error: "changed" })).catch(
      (error: unknown) => error,
    );
    expect(change).toBeInstanceOf(RepositoryChangeError);
    expect(change).toMatchObject({ message: "Repository change failed", reason: "changed" });
  });
});

describe("upstream failures", () => {
  it.each<[unknown, string, string]>([
    [new RepositoryContentError({ kind: "signed_out" }), "upstream.failure.signed_out", "connect"],
    [new RepositoryContentError({ kind: "missing_credential" }), "upstream.failure.missing_credential", "connect"],
    [new RepositoryContentError({ kind: "rejected" }), "upstream.failure.rejected", "connect"],
    [new RepositoryContentError({ kind: "gcm_missing" }), "upstream.failure.gcm_missing", "connect"],
    [new RepositoryContentError({ kind: "storage" }), "upstream.failure.storage", "connect"],
    [new RepositoryContentError({ kind: "repository_changed" }), "upstream.failure.repository_changed", "reload"],
    [new RepositoryContentError({ kind: "network" }), "upstream.failure.network", "retry"],
    ...["connection_reset", "connection_refused", "host_not_found", "timed_out", "server_error"].map(
      (kind): [unknown, string, string] => [new RepositoryContentError({ kind }), `upstream.failure.${kind}`, "retry"],
    ),
    [new RepositoryContentError({ kind: "git" }), "upstream.failure.git", "retry"],
    [new RepositoryContentError("no kind"), "upstream.failure.unavailable", "retry"],
    [new RepositoryAccessError("stale"), "upstream.failure.unavailable", "retry"],
    [new Error("other"), "upstream.failure.unavailable", "retry"],
  ])("%o gives the key %s and the action %s", (error, key, action) => {
    expect(upstreamFailureText(error)).toBe(key);
    expect(upstreamFailureAction(error)).toBe(action);
  });
});

describe("errorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    [undefined, null],
    [null, null],
    [new Error("broken"), "broken"],
    ["as is", "as is"],
    [{ kind: "io" }, '{"kind":"io"}'],
    [12, "12"],
    [cyclic, "[object Object]"],
    [Symbol.for("s"), "Symbol(s)"],
  ])("of %o is %o", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
