// Console errors and warnings, uncaught errors and unhandled rejections also go to the
// native log, prefixed "[webview] ".
import { errorText } from "./results";

export type LogLevel = "error" | "warn";
export type LogSink = (level: LogLevel, message: string) => Promise<unknown> | unknown;

function argumentText(value: unknown): string {
  if (value instanceof Error) return value.stack ?? `${value.name}: ${value.message}`;
  return errorText(value) ?? String(value);
}

export function consoleMessage(values: unknown[]): string {
  return values.map(argumentText).join(" ");
}

function reasonMessage(reason: unknown): string {
  return reason instanceof Error ? reason.message : argumentText(reason);
}

// Installs the forwarding on `target`'s console and error events; answers its removal.
export function forwardConsoleToLog(sink: LogSink, target: Window & typeof globalThis = window): () => void {
  const console = target.console;
  const original = { error: console.error, warn: console.warn };
  // Set while a forward runs, so that a log call that itself logs cannot loop.
  let forwarding = false;

  function forward(level: LogLevel, message: string): void {
    if (forwarding) return;
    forwarding = true;
    try {
      void Promise.resolve(sink(level, `[webview] ${message}`)).catch(() => {});
    } catch {
      // a failing log call is ignored
    } finally {
      forwarding = false;
    }
  }

  console.error = (...values: unknown[]) => {
    original.error.apply(console, values);
    forward("error", consoleMessage(values));
  };
  console.warn = (...values: unknown[]) => {
    original.warn.apply(console, values);
    forward("warn", consoleMessage(values));
  };

  const onError = (event: ErrorEvent) => {
    const message = event.error instanceof Error ? event.error.message : event.message;
    const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : "";
    forward("error", `uncaught ${message}${where}`);
  };
  const onRejection = (event: PromiseRejectionEvent) => forward("error", `unhandled rejection ${reasonMessage(event.reason)}`);
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);

  return () => {
    console.error = original.error;
    console.warn = original.warn;
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
