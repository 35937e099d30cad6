import { beforeEach, describe, expect, it } from "vitest";
import { assetDraftKey, useDraftStore } from "../../../stores/drafts";
import { createAssetStore, type AssetStore } from "./asset-state";
import { reconcileAsset, reconciler, type AssetReader, type DiskState } from "./reconcile-assets";

const KEY = '{"kind":"skill","context":{"kind":"global"},"slug":"s"}';
const clean = { text: "base", baseline: "base" };
const edited = { text: "mine", baseline: "base" };
const present = (text: string): DiskState => ({ present: true, text });
const absent: DiskState = { present: false };

describe("reconcileAsset", () => {
  it.each([
    ["no disk information", clean, null, { kind: "none" }],
    ["disk equals the baseline, clean", clean, present("base"), { kind: "none" }],
    ["disk equals the baseline, edited", edited, present("base"), { kind: "none" }],
    ["changed while clean", clean, present("disk"), { kind: "silent-reload", disk: "disk" }],
    ["changed to the edited text", edited, present("mine"), { kind: "silent-reload", disk: "mine" }],
    ["changed while edited", edited, present("disk"), { kind: "conflict-modified", base: "base", disk: "disk" }],
    ["deleted while edited", edited, absent, { kind: "conflict-deleted", base: "base" }],
    ["deleted while clean", clean, absent, { kind: "close" }],
  ] as const)("%s", (_, buffer, disk, decision) => {
    expect(reconcileAsset(buffer, disk)).toEqual(decision);
  });
});

// A reader whose answers the test releases.
function scriptedReader(files: Record<string, string | Error>, listing: string[] | Error = Object.keys(files)) {
  const pending: (() => void)[] = [];
  const later = <T,>(value: () => T) =>
    new Promise<T>((resolve, reject) =>
      pending.push(() => {
        try {
          resolve(value());
        } catch (error) {
          reject(error);
        }
      }),
    );
  const reader: AssetReader = {
    list: () =>
      later(() => {
        if (listing instanceof Error) throw listing;
        return listing;
      }),
    read: (rel) =>
      later(() => {
        const file = files[rel];
        if (file instanceof Error) throw file;
        return file;
      }),
  };
  const release = async () => {
    while (pending.length > 0) {
      pending.shift()!();
      await Promise.resolve();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  return { reader, release };
}

let store: AssetStore;

function open(rel: string, buffer: { text: string; baseline: string }) {
  store.getState().openBuffer(rel, buffer);
  store.getState().showTab(rel, true);
}

beforeEach(() => {
  useDraftStore.setState({ drafts: new Map() });
  store = createAssetStore(KEY);
});

describe("a reconciliation run", () => {
  it("reloads, closes and raises conflicts by what the disk holds", async () => {
    open("a.md", clean);
    open("b.md", edited);
    open("c.md", clean);
    open("d.md", edited);
    const { reader, release } = scriptedReader({ "a.md": "new a", "b.md": "new b" });
    const run = reconciler(store, reader)();
    await release();
    await run;
    const state = store.getState();
    expect(state.buffers.get("a.md")).toEqual({ text: "new a", baseline: "new a" });
    expect(state.conflicts.get("b.md")).toEqual({ kind: "modified", base: "base", disk: "new b" });
    expect(state.buffers.has("c.md")).toBe(false);
    expect(state.tabs).toEqual(["SKILL.md", "a.md", "b.md", "d.md"]);
    expect(state.conflicts.get("d.md")).toEqual({ kind: "deleted", base: "base" });
    expect(useDraftStore.getState().get(assetDraftKey(KEY, "d.md"))).toBe("mine");
  });

  it("a failed listing changes nothing", async () => {
    open("a.md", clean);
    const { reader, release } = scriptedReader({ "a.md": "new" }, new Error("busy"));
    const run = reconciler(store, reader)();
    await release();
    await run;
    expect(store.getState().buffers.get("a.md")).toEqual(clean);
  });

  it("a failed read leaves that asset as it was, tab, text and dirty mark", async () => {
    open("a.md", edited);
    open("b.md", clean);
    const { reader, release } = scriptedReader({ "a.md": new Error("not UTF-8"), "b.md": "new b" });
    const run = reconciler(store, reader)();
    await release();
    await run;
    expect(store.getState().buffers.get("a.md")).toEqual(edited);
    expect(store.getState().conflicts.size).toBe(0);
    expect(store.getState().buffers.get("b.md")).toEqual({ text: "new b", baseline: "new b" });
  });

  it("a buffer typed into while the reads were pending gets the modified conflict; one closed meanwhile is skipped", async () => {
    open("a.md", clean);
    open("b.md", clean);
    const { reader, release } = scriptedReader({ "a.md": "disk", "b.md": "disk" });
    const run = reconciler(store, reader)();
    store.getState().setText("a.md", "typed");
    store.getState().dropAsset("b.md");
    await release();
    await run;
    expect(store.getState().buffers.get("a.md")).toEqual({ text: "typed", baseline: "base" });
    expect(store.getState().conflicts.get("a.md")).toEqual({ kind: "modified", base: "base", disk: "disk" });
    expect(store.getState().buffers.has("b.md")).toBe(false);
  });

  it("an older run's answers are dropped once a newer run started", async () => {
    open("a.md", clean);
    const lists: ((paths: string[]) => void)[] = [];
    const reads: ((text: string) => void)[] = [];
    const reader: AssetReader = {
      list: () => new Promise((resolve) => lists.push(resolve)),
      read: () => new Promise((resolve) => reads.push(resolve)),
    };
    const run = reconciler(store, reader);
    const first = run();
    const second = run();
    const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
    lists[1](["a.md"]);
    await tick();
    reads[0]("new disk");
    await second;
    lists[0](["a.md"]);
    await tick();
    reads[1]("old disk");
    await first;
    expect(store.getState().buffers.get("a.md")).toEqual({ text: "new disk", baseline: "new disk" });
  });
});
