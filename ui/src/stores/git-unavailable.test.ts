import { beforeEach, describe, expect, it } from "vitest";
import { useGitUnavailableStore, withGitRetry } from "./git-unavailable";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const dialog = () => useGitUnavailableStore.getState();

beforeEach(() => useGitUnavailableStore.setState({ failure: null, retrying: false, owner: 0, retry: null }));

// An operation that fails with the given texts, one per call, then answers "saved".
function failing(...failures: string[]) {
  let calls = 0;
  const operation = async () => {
    calls += 1;
    const failure = failures.shift();
    if (failure !== undefined) throw new Error(failure);
    return "saved";
  };
  return { operation, calls: () => calls };
}

describe("withGitRetry", () => {
  it("runs nothing and gives nothing for a caller that is not live", async () => {
    const { operation, calls } = failing();
    expect(await withGitRetry(operation, () => false)).toBeUndefined();
    expect(calls()).toBe(0);
  });

  it("tells a save from a check, so that only a save's dialog says the file was not saved", async () => {
    for (const purpose of ["save", "check"] as const) {
      const { operation } = failing("git: not found");
      const waiting = withGitRetry(operation, undefined, purpose);
      await settle();
      expect(dialog().saving).toBe(purpose === "save");
      await dialog().retry!();
      await waiting;
      expect(dialog()).toMatchObject({ failure: null, saving: false });
    }
  });

  it("keeps the caller waiting across failed retries and completes it on the first success", async () => {
    const { operation, calls } = failing("git: not found", "still not found", "nope");
    let result: string | undefined = "pending";
    const waiting = withGitRetry(operation).then((value) => (result = value));
    await settle();
    expect(dialog().failure).toBe("git: not found");
    await dialog().retry!();
    expect(dialog().failure).toBe("still not found");
    await dialog().retry!();
    expect(dialog().failure).toBe("nope");
    expect(result).toBe("pending");
    await dialog().retry!();
    await waiting;
    expect(result).toBe("saved");
    expect(calls()).toBe(4);
    expect(dialog().failure).toBeNull();
  });

  it("only the current retry replaces the text", async () => {
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    let call = 0;
    const operation = async () => {
      call += 1;
      if (call === 2) {
        await slow;
        throw new Error("old retry");
      }
      throw new Error(call === 1 ? "first" : "newest retry");
    };
    void withGitRetry(operation);
    await settle();
    const older = dialog().retry!();
    await dialog().retry!();
    expect(dialog().failure).toBe("newest retry");
    release();
    await older;
    expect(dialog().failure).toBe("newest retry");
  });

  it("closes the dialog and resumes with no value once the caller is no longer live", async () => {
    let live = true;
    const { operation, calls } = failing("git: not found");
    const waiting = withGitRetry(operation, () => live);
    await settle();
    expect(dialog().failure).toBe("git: not found");
    live = false;
    await dialog().retry!();
    expect(await waiting).toBeUndefined();
    expect(calls()).toBe(1);
    expect(dialog().failure).toBeNull();
  });
});
