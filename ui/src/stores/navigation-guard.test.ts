import { beforeEach, describe, expect, it, vi } from "vitest";
import { useNavigationGuardStore, type NavigationHandlers } from "./navigation-guard";

const KEY = '{"kind":"prompt","slug":"review"}';
let handlers: { navigate: ReturnType<typeof vi.fn>; saveCurrent: ReturnType<typeof vi.fn>; discardCurrent: ReturnType<typeof vi.fn> };

beforeEach(() => {
  handlers = { navigate: vi.fn(), saveCurrent: vi.fn(async () => true), discardCurrent: vi.fn() };
  useNavigationGuardStore.setState({ pending: null, lastNavigated: null });
  useNavigationGuardStore.getState().setHandlers(handlers as unknown as NavigationHandlers);
});

const dispatch = useNavigationGuardStore.getState().dispatch;
const state = () => useNavigationGuardStore.getState();

describe("the navigation guard", () => {
  it.each([
    ["a clean artifact navigates at once", false, undefined, ["/dashboard/flow"], null],
    ["unsaved edits hold the target", true, undefined, [], "/dashboard/flow"],
    ["save answering true navigates", true, "save", ["/dashboard/flow"], null],
    ["discard drops the drafts and navigates", true, "discard", ["/dashboard/flow"], null],
    ["cancel stays", true, "cancel", [], null],
  ] as const)("%s", async (_, currentDirty, answer, navigated, pending) => {
    await dispatch({ type: "request", target: "/dashboard/flow", currentDirty });
    if (answer) await dispatch({ type: answer });
    expect(handlers.navigate.mock.calls.map((call) => call[0])).toEqual(navigated);
    expect(state().pending).toBe(pending);
    expect(handlers.discardCurrent).toHaveBeenCalledTimes(answer === "discard" ? 1 : 0);
  });

  it("save answering false stays where it is, with the question closed", async () => {
    handlers.saveCurrent.mockResolvedValue(false);
    await dispatch({ type: "request", target: KEY, currentDirty: true });
    await dispatch({ type: "save" });
    expect(handlers.navigate).not.toHaveBeenCalled();
    expect(state().pending).toBeNull();
    expect(state().lastNavigated).toBeNull();
  });

  it.each([
    [KEY, KEY],
    ["/dashboard/flow", "/dashboard/flow"],
    ["/", null],
    ["/learn", null],
    ["/pr", null],
    ["/pr/41", null],
  ])("stores %s as the last place: %s", async (target, kept) => {
    await dispatch({ type: "request", target, currentDirty: false });
    expect(state().lastNavigated).toBe(kept);
  });
});
