import { afterEach, describe, expect, it, vi } from "vitest";
import { consoleMessage, forwardConsoleToLog, type LogLevel } from "./console-forwarding";

// A window of its own: a console that prints nothing and a target for error events.
function fakeWindow() {
  const events = new EventTarget();
  const printed: unknown[][] = [];
  const console = { error: (...values: unknown[]) => printed.push(values), warn: (...values: unknown[]) => printed.push(values) };
  return Object.assign(events, { console, printed }) as unknown as Window & typeof globalThis & { printed: unknown[][] };
}

let uninstall = () => {};
afterEach(() => uninstall());

describe("console forwarding", () => {
  const noStack = new Error("broken");
  noStack.stack = undefined;
  const withStack = new Error("broken");
  withStack.stack = "Error: broken\n    at here";
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;

  it.each([
    [["x", { a: 1 }], 'x {"a":1}'],
    [[noStack], "Error: broken"],
    [[withStack], "Error: broken\n    at here"],
    [[1, null, true], "1 null true"],
    [[cyclic], "[object Object]"],
    [[undefined], "undefined"],
  ])("writes %o as %j", (values, message) => {
    expect(consoleMessage(values)).toBe(message);
  });

  it("sends warnings and errors at their level and still prints them", () => {
    const target = fakeWindow();
    const sent: [LogLevel, string][] = [];
    uninstall = forwardConsoleToLog((level, message) => sent.push([level, message]), target);
    target.console.warn("x", { a: 1 });
    target.console.error("y");
    expect(sent).toEqual([
      ["warn", '[webview] x {"a":1}'],
      ["error", "[webview] y"],
    ]);
    expect(target.printed).toEqual([["x", { a: 1 }], ["y"]]);
  });

  it("logs uncaught errors with their place and unhandled rejections", () => {
    const target = fakeWindow();
    const sent: string[] = [];
    uninstall = forwardConsoleToLog((_, message) => sent.push(message), target);
    const uncaught = Object.assign(new Event("error"), {
      error: new Error("boom"),
      message: "Uncaught Error: boom",
      filename: "app.js",
      lineno: 3,
      colno: 9,
    });
    target.dispatchEvent(uncaught);
    target.dispatchEvent(Object.assign(new Event("error"), { error: null, message: "Script error.", filename: "" }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("refused") }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "plain" }));
    expect(sent).toEqual([
      "[webview] uncaught boom (app.js:3:9)",
      "[webview] uncaught Script error.",
      "[webview] unhandled rejection refused",
      "[webview] unhandled rejection plain",
    ]);
  });

  it("drops what a forward logs itself and ignores a failing log call", async () => {
    const target = fakeWindow();
    const sink = vi.fn((_: LogLevel, message: string) => {
      target.console.error("while forwarding", message);
      return Promise.reject(new Error("log is down"));
    });
    uninstall = forwardConsoleToLog(sink, target);
    target.console.warn("first");
    await Promise.resolve();
    target.console.warn("second");
    expect(sink.mock.calls.map(([, message]) => message)).toEqual(["[webview] first", "[webview] second"]);
  });

  it("throwing log calls are ignored too", () => {
    const target = fakeWindow();
    uninstall = forwardConsoleToLog(() => {
      throw new Error("no log");
    }, target);
    expect(() => target.console.error("x")).not.toThrow();
  });
});
