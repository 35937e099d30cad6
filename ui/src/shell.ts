// The page's way to the native core: the object the shell injects before any page script.
export interface VeltrixShell {
  invoke<T>(name: string, args?: Record<string, unknown>, headers?: Record<string, string>): Promise<T>;
  listen<T>(event: string, handler: (event: { event: string; id: number; payload: T }) => void): Promise<() => Promise<void>>;
  window: { minimize(): Promise<void>; toggleMaximize(): Promise<void>; close(): Promise<void> };
}

declare global {
  interface Window {
    __VELTRIX__?: VeltrixShell;
  }
}

function shell(): VeltrixShell {
  const found = window.__VELTRIX__;
  if (!found) throw new Error("the Veltrix shell is not available");
  return found;
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}, headers: Record<string, string> = {}): Promise<T> {
  return shell().invoke<T>(name, args, headers);
}

export function listen<T>(
  event: string,
  handler: (event: { event: string; id: number; payload: T }) => void,
): Promise<() => Promise<void>> {
  return shell().listen<T>(event, handler);
}
