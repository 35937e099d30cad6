// The window's seam: the object the shell injects before any page script, which speaks
// the shell's own scheme.
import type { Headers, Seam, Unsubscribe, WindowControls } from "./seam";
import type { NativeEvent } from "./runtime";

export interface VeltrixShell {
  invoke(name: string, args?: Record<string, unknown>, headers?: Headers): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent<unknown>) => void): Promise<Unsubscribe>;
  window: WindowControls;
}

declare global {
  interface Window {
    __VELTRIX__?: VeltrixShell;
  }
}

export function windowShell(): VeltrixShell | undefined {
  return window.__VELTRIX__;
}

export function windowSeam(shell: VeltrixShell): Seam {
  return {
    invoke: (name, args, headers) => shell.invoke(name, args, headers),
    listen: (channel, handler) => shell.listen(channel, handler),
    window: shell.window,
  };
}
