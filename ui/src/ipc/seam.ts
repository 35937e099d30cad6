// The page's one way to the native core: a command by name with its arguments and
// request headers, a subscription to an event channel, and the shell's plug-ins by key
// ("store|get", "log|log"). The page picks one seam at start; nothing else knows which.
import type { NativeEvent } from "./runtime";

export type Headers = Record<string, string>;

// The seam's own channel, with a null payload: the event stream was dropped (it fell
// behind, or broke) and is open again, so events may have gone missing meanwhile.
export const STREAM_GAP_CHANNEL = "veltrix-stream-gap";
export type Unsubscribe = () => void | Promise<void>;

// The window's own buttons; a page outside the window has none.
export interface WindowControls {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

export interface Seam {
  // Resolves with the command's value, rejects with its error value.
  invoke(name: string, args: Record<string, unknown>, headers: Headers): Promise<unknown>;
  listen(channel: string, handler: (event: NativeEvent<unknown>) => void): Promise<Unsubscribe>;
  window?: WindowControls;
}

const absent: Seam = {
  invoke: (name) => Promise.reject(new Error(`no native core to answer ${name}`)),
  listen: (channel) => Promise.reject(new Error(`no native core to listen to ${channel}`)),
};

let current: Seam = absent;

export function installSeam(seam: Seam): void {
  current = seam;
}

export function seam(): Seam {
  return current;
}

export function plugin<T>(key: string, args: Record<string, unknown> = {}): Promise<T> {
  return current.invoke(`plugin:${key}`, args, {}) as Promise<T>;
}
