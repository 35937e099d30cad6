import { describe, expect, it } from "vitest";
import { KeyedProps } from "./keyed-props";

describe("each item's props kept for a long list", () => {
  it("tells only the items whose props changed, and forgets the items gone", () => {
    const store = new KeyedProps<{ text: string; shared: object }>();
    const shared = {};
    const heard: number[] = [];
    for (const key of [1, 2, 3]) store.subscribe(key, () => heard.push(key));
    store.set(new Map([[1, { text: "a", shared }], [2, { text: "b", shared }], [3, { text: "c", shared }]]));
    store.notify();
    expect(heard).toEqual([1, 2, 3]);
    heard.length = 0;
    // Equal props in new objects are no change; a new object among them is.
    store.set(new Map([[1, { text: "a", shared }], [2, { text: "b!", shared }], [3, { text: "c", shared: {} }]]));
    store.notify();
    expect(heard).toEqual([2, 3]);
    expect(store.get(2)?.text).toBe("b!");
    heard.length = 0;
    store.set(new Map([[1, { text: "a", shared }]]));
    store.notify();
    expect(heard).toEqual([]);
    expect(store.get(2)).toBeUndefined();
  });
});
