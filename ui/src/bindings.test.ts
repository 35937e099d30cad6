import { afterEach, describe, expect, it } from "vitest";
import { commands, nativeEvents } from "./bindings";
import { setTransport, type NativeEvent, type Transport } from "./ipc/runtime";
import type { ArtifactIdDto, RepositorySyncEvent } from "./bindings";

type Call = { command: string; args: Record<string, unknown> };

// A core that records every call and answers with `answer`.
function fakeCore(answer: (call: Call) => Promise<unknown>): { calls: Call[] } {
  const calls: Call[] = [];
  const transport: Transport = {
    invoke(command, args) {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
    listen() {
      return Promise.reject(new Error("no events in this core"));
    },
  };
  setTransport(transport);
  return { calls };
}

const ID: ArtifactIdDto = { kind: "prompt", slug: "greeting" };

afterEach(() => {
  setTransport({
    invoke: () => Promise.reject(new Error("no core")),
    listen: () => Promise.reject(new Error("no core")),
  });
});

describe("a plain command", () => {
  it("sends its arguments in order under their keys and resolves with the value", async () => {
    const core = fakeCore(() => Promise.resolve({ text: "<a/>", missing: ["b"] }));
    const answer = await commands.filterContentXml("<a/><b/>", ["a", "b"]);
    expect(answer).toEqual({ text: "<a/>", missing: ["b"] });
    expect(core.calls).toEqual([{ command: "filter_content_xml", args: { body: "<a/><b/>", paths: ["a", "b"] } }]);
  });

  it("rejects with the command's error value as it is", async () => {
    fakeCore(() => Promise.reject({ kind: "repository_access", reason: "busy" }));
    await expect(commands.repositoryContext()).rejects.toEqual({ kind: "repository_access", reason: "busy" });
  });
});

describe("a command that can fail", () => {
  it("sends camelCase keys in the order of its arguments and answers the ok envelope", async () => {
    const core = fakeCore(() => Promise.resolve({ status: "saved", mtime_ms: 2, warnings: [] }));
    const answer = await commands.save(ID, "body", 1.5, null);
    expect(answer).toEqual({ status: "ok", data: { status: "saved", mtime_ms: 2, warnings: [] } });
    expect(core.calls).toHaveLength(1);
    expect(core.calls[0].command).toBe("save");
    expect(Object.entries(core.calls[0].args)).toEqual([
      ["id", ID],
      ["text", "body"],
      ["expectedMtimeMs", 1.5],
      ["expectedDiskText", null],
    ]);
  });

  it("answers the error envelope with the rejected value", async () => {
    fakeCore(() => Promise.reject("the data folder is gone"));
    expect(await commands.gitProbe()).toEqual({ status: "error", error: "the data folder is gone" });
  });

  it("rejects again with a page error instead of wrapping it", async () => {
    const failure = new Error("refused");
    fakeCore(() => Promise.reject(failure));
    await expect(commands.load(ID)).rejects.toBe(failure);
  });
});

describe("native events", () => {
  it("listens on the channel's name and hands over the shell's event", async () => {
    const heard: NativeEvent<RepositorySyncEvent>[] = [];
    let channel = "";
    setTransport({
      invoke: () => Promise.reject(new Error("no commands here")),
      listen<T>(event: string, handler: (event: NativeEvent<T>) => void) {
        channel = event;
        handler({ event, id: 1, payload: { context: "t/1", payload: { kind: "cycle_completed" } } as T });
        return Promise.resolve(() => {});
      },
    });
    const unlisten = await nativeEvents.repositorySyncEvent.listen((event) => heard.push(event));
    expect(channel).toBe("repository-sync-event");
    expect(heard.map((event) => event.payload.context)).toEqual(["t/1"]);
    expect(typeof unlisten).toBe("function");
  });
});
