import { beforeEach, describe, expect, it } from "vitest";
import { commands } from "../bindings";
import { useLanguageStore } from "../catalogue/language-store";
import { deferred, fakeCore, refusal, TOKEN, type FakeCore } from "../testing/fake-core";
import { wrapResult } from "./runtime";
import { CONTEXT_HEADER, gatedInvoke, RepositoryAccessError, refusalRemapping, ungatedCommands } from "./gate";

const OTHER_TOKEN = "0123abcd-0123-4567-89ab-0123456789ab/2";
const ID = { kind: "prompt", slug: "greeting" } as const;

let core: FakeCore;

beforeEach(() => {
  useLanguageStore.setState({ language: "en" });
  core = fakeCore();
});

async function reasonOf(call: Promise<unknown>): Promise<string> {
  const error = await call.then(
    () => null,
    (failure: unknown) => failure,
  );
  expect(error).toBeInstanceOf(RepositoryAccessError);
  return (error as RepositoryAccessError).reason;
}

describe("the repository-context token", () => {
  it("is sent as a lower-case header beside the caller's, read once for concurrent calls", async () => {
    core.answer("save", () => "saved");
    await Promise.all([
      gatedInvoke("save", {}, { headers: { "X-Trace": "a" } }),
      gatedInvoke("save", {}, { headers: { "X-Trace": "b" } }),
    ]);
    expect(core.calls("repository_context")).toHaveLength(1);
    expect(core.calls("save").map((call) => call.headers)).toEqual([
      { "x-trace": "a", [CONTEXT_HEADER]: TOKEN },
      { "x-trace": "b", [CONTEXT_HEADER]: TOKEN },
    ]);
  });

  it.each([
    ["a bare UUID", "0123abcd-0123-4567-89ab-0123456789ab"],
    ["no text", 7],
    ["upper-case hex", "0123ABCD-0123-4567-89AB-0123456789AB/1"],
  ])("of the wrong shape (%s) fails the call as unavailable and is read again next time", async (_, answer) => {
    core.answer("repository_context", () => answer);
    expect(await reasonOf(gatedInvoke("save", {}))).toBe("unavailable");
    core.answer("repository_context", () => TOKEN);
    core.answer("save", () => "saved");
    expect(await gatedInvoke("save", {})).toBe("saved");
    expect(core.calls("repository_context")).toHaveLength(2);
  });

  it("that cannot be read fails the call as unavailable with its English text", async () => {
    core.answer("repository_context", () => {
      throw "gone";
    });
    const error = await gatedInvoke("list", {}).catch((failure: unknown) => failure);
    expect(error).toMatchObject({ name: "RepositoryAccessError", reason: "unavailable" });
    expect((error as Error).message).toBe("We couldn't check the active repository. Try again.");
  });

  it("made while Spanish is selected keeps its Spanish text", async () => {
    useLanguageStore.setState({ language: "es" });
    core.answer("save", () => Promise.reject(refusal("busy")));
    const error = (await gatedInvoke("save", {}).catch((failure: unknown) => failure)) as Error;
    useLanguageStore.setState({ language: "en" });
    expect(error.message).toBe("El repositorio de datos está cambiando. Esperá a que termine el cambio.");
  });
});

describe("ungated commands", () => {
  it.each([...ungatedCommands].filter((name) => name !== "repository_context"))(
    "%s goes straight through without the header",
    async (name) => {
      core.answer(name, () => "answered");
      expect(await gatedInvoke(name, { a: 1 }, { headers: { "x-own": "kept" } })).toBe("answered");
      expect(core.calls(name)).toEqual([{ name, args: { a: 1 }, headers: { "x-own": "kept" } }]);
      expect(core.calls("repository_context")).toHaveLength(0);
    },
  );

  it("still go through while an exclusive command runs, when a gated one is refused unsent", async () => {
    const remount = deferred();
    core.answer("confirm_repository_change", () => remount.promise);
    core.answer("open_url", () => null);
    await gatedInvoke.ready();
    const running = gatedInvoke("confirm_repository_change", { id: "x" });
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(await reasonOf(gatedInvoke("save", {}))).toBe("busy");
    expect(core.calls("save")).toHaveLength(0);
    expect(await gatedInvoke("open_url", { url: "https://example.test" })).toBeNull();
    expect(await gatedInvoke("repository_context", {})).toBe(TOKEN);
    remount.resolve(null);
    await running;
  });
});

describe("refusals of the native guard", () => {
  it.each(["busy", "stale", "recovery"] as const)("%s becomes RepositoryAccessError with that reason", async (reason) => {
    core.answer("list", () => Promise.reject(refusal(reason)));
    expect(await reasonOf(gatedInvoke("list", {}))).toBe(reason);
  });

  it("stale makes the page stale for every later call", async () => {
    core.answer("list", () => Promise.reject(refusal("stale")));
    await gatedInvoke("list", {}).catch(() => {});
    core.answer("list", () => []);
    expect(await reasonOf(gatedInvoke("list", {}))).toBe("stale");
    expect(core.calls("list")).toHaveLength(1);
  });

  it("other failures pass on unchanged", async () => {
    core.answer("list", () => Promise.reject({ kind: "io", detail: "x" }));
    await expect(gatedInvoke("list", {})).rejects.toEqual({ kind: "io", detail: "x" });
  });
});

describe("an exclusive command", () => {
  it("makes a call in flight when it starts fail as stale although it succeeded", async () => {
    const slow = deferred();
    core.answer("list", () => slow.promise);
    core.answer("remount_workspace", () => null);
    const inFlight = gatedInvoke("list", {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    const remount = gatedInvoke("remount_workspace", { repoRoot: "/data" });
    slow.resolve([]);
    expect(await reasonOf(inFlight)).toBe("stale");
    await remount;
  });

  it("that succeeded leaves every later gated call stale with the reload text", async () => {
    let token = TOKEN;
    core.answer("repository_context", () => token);
    core.answer("remount_workspace", () => {
      token = OTHER_TOKEN;
      return null;
    });
    core.answer("list", () => []);
    expect(await gatedInvoke("remount_workspace", { repoRoot: "/data" })).toBeNull();
    const error = (await gatedInvoke("list", {}).catch((failure: unknown) => failure)) as Error;
    expect(error.message).toBe("The data repository changed. Reload Veltrix before continuing.");
    expect(core.calls("list")).toHaveLength(0);
  });

  it("that failed with the token unchanged leaves the page usable and hands on its own failure", async () => {
    core.answer("remount_workspace", () => Promise.reject("the folder is gone"));
    core.answer("list", () => []);
    await expect(gatedInvoke("remount_workspace", { repoRoot: "/data" })).rejects.toBe("the folder is gone");
    expect(await gatedInvoke("list", {})).toEqual([]);
  });

  it("after which the token cannot be read leaves the page stale until a not-committed outcome", async () => {
    let readable = true;
    core.answer("repository_context", () => {
      if (!readable) throw "down";
      return TOKEN;
    });
    core.answer("remount_workspace", () => {
      readable = false;
      return Promise.reject("failed");
    });
    core.answer("repository_change_outcome", () => ({ kind: "not_committed" }));
    core.answer("list", () => []);
    expect(await reasonOf(gatedInvoke("remount_workspace", { repoRoot: "/data" }))).toBe("stale");
    expect(await reasonOf(gatedInvoke("list", {}))).toBe("stale");
    readable = true;
    await gatedInvoke("repository_change_outcome", { id: "c" });
    expect(await gatedInvoke("list", {})).toEqual([]);
  });

  it("that made the page stale by a changed token is not reconciled by a not-committed outcome", async () => {
    let token = TOKEN;
    core.answer("repository_context", () => token);
    core.answer("remount_workspace", () => {
      token = OTHER_TOKEN;
      return null;
    });
    core.answer("repository_change_outcome", () => ({ kind: "not_committed" }));
    await gatedInvoke("remount_workspace", { repoRoot: "/data" });
    token = TOKEN;
    await gatedInvoke("repository_change_outcome", { id: "c" });
    expect(await reasonOf(gatedInvoke("list", {}))).toBe("stale");
  });

  it("of a stale page is refused before it is sent, stale tested before busy", async () => {
    core.answer("list", () => Promise.reject(refusal("stale")));
    await gatedInvoke("list", {}).catch(() => {});
    expect(await reasonOf(gatedInvoke("remount_workspace", { repoRoot: "/data" }))).toBe("stale");
    expect(core.calls("remount_workspace")).toHaveLength(0);
  });
});

describe("stale before busy", () => {
  it("refuses unsent a call admitted before an exclusive command started while it waited for the token", async () => {
    const token = deferred<string>();
    core.answer("repository_context", () => token.promise);
    core.answer("remount_workspace", () => new Promise(() => {}));
    void gatedInvoke("remount_workspace", { repoRoot: "/data" });
    const call = gatedInvoke("list", {});
    token.resolve(TOKEN);
    expect(await reasonOf(call)).toBe("stale");
    expect(core.calls("list")).toHaveLength(0);
  });
});

describe("an answer that comes back while an exclusive command runs", () => {
  it("is stale, not busy, because the generation moved", async () => {
    const slow = deferred();
    const exclusive = deferred();
    core.answer("list", () => slow.promise);
    core.answer("recover_repository_change", () => exclusive.promise);
    const inFlight = gatedInvoke("list", {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    const recovering = gatedInvoke("recover_repository_change", {});
    slow.reject(refusal("busy"));
    expect(await reasonOf(inFlight)).toBe("stale");
    exclusive.resolve(null);
    await recovering;
  });
});

describe("ready and guard", () => {
  it("a guard made before any token was read answers false", () => {
    expect(gatedInvoke.guard(TOKEN)()).toBe(false);
  });

  it("ready waits out an exclusive command and guards the repository mounted after it", async () => {
    const exclusive = deferred();
    core.answer("confirm_repository_change", () => exclusive.promise);
    await gatedInvoke.ready();
    const running = gatedInvoke("confirm_repository_change", { id: "x" }).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    let settled = false;
    const waiting = gatedInvoke.ready().then((guard) => {
      settled = true;
      return guard;
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBe(false);
    exclusive.reject("refused");
    await running;
    const guard = await waiting;
    expect(guard()).toBe(true);
    expect(gatedInvoke.guard(TOKEN)()).toBe(true);
    expect(gatedInvoke.guard(OTHER_TOKEN)()).toBe(false);
  });

  it("a guard turns false once the page is stale", async () => {
    const guard = await gatedInvoke.ready();
    core.answer("list", () => Promise.reject(refusal("stale")));
    await gatedInvoke("list", {}).catch(() => {});
    expect(guard()).toBe(false);
    expect(await reasonOf(gatedInvoke.ready())).toBe("stale");
  });
});

describe("remapped refusals", () => {
  const rows: [string, "busy" | "stale" | "recovery" | "unavailable", "error" | "result", unknown][] = [];
  for (const [command, remapping] of refusalRemapping) {
    for (const reason of ["stale", "busy", "recovery", "unavailable"] as const) {
      rows.push([command, reason, remapping.delivery, remapping.reasons[reason]]);
    }
  }

  function refuse(reason: "busy" | "stale" | "recovery" | "unavailable", command: string) {
    if (reason === "unavailable") {
      core.answer("repository_context", () => "not a token");
    } else {
      core.answer(command, () => Promise.reject(refusal(reason)));
    }
  }

  it("cover the commands of every table row", () => {
    expect([...refusalRemapping.keys()].sort()).toEqual(
      [
        "begin_azure_sign_in", "configure_git_identity", "confirm_repository_change", "connect_azure", "detect_origin",
        "install_app_update", "load_branch_file_by_path", "load_upstream_artifact", "load_upstream_file_by_path",
        "pending_repository_change", "pr_close", "pr_create", "pr_select_attribution", "pr_update",
        "prepare_repository_change", "recover_repository_change", "setup_pat",
      ].sort(),
    );
  });

  it.each(rows)("%s refused as %s is delivered as the %s value %j", async (command, reason, delivery, value) => {
    refuse(reason, command);
    const call = gatedInvoke(command, {});
    if (delivery === "result") await expect(call).resolves.toEqual(value);
    else await expect(call).rejects.toEqual(value);
  });

  it("an error value reaches a binding's envelope as the command's own failure would", async () => {
    refuse("recovery", "pr_create");
    expect(await wrapResult(gatedInvoke("pr_create", {}))).toEqual({ status: "error", error: "repository_unavailable" });
    refuse("recovery", "pr_select_attribution");
    expect(await gatedInvoke("pr_select_attribution", {})).toBe("session_changed");
  });
});

describe("generated commands through the gate", () => {
  it("a plain command resolves with the value and rejects with the error value", async () => {
    core.answer("data_folder_boot", () => ({ status: "unselected" }));
    expect(await commands.dataFolderBoot()).toEqual({ status: "unselected" });
    core.answer("segment_content", () => Promise.reject("no body"));
    await expect(commands.segmentContent("x")).rejects.toBe("no body");
  });

  it("an enveloped command answers ok and error envelopes and rejects with a page error", async () => {
    core.answer("load", () => ({ text: "t", mtime_ms: 1 }));
    expect(await commands.load(ID)).toEqual({ status: "ok", data: { text: "t", mtime_ms: 1 } });
    core.answer("load", () => Promise.reject("missing"));
    expect(await commands.load(ID)).toEqual({ status: "error", error: "missing" });
    core.answer("load", () => Promise.reject(refusal("busy")));
    await expect(commands.load(ID)).rejects.toBeInstanceOf(RepositoryAccessError);
  });
});
