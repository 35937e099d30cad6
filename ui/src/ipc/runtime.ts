// What the generated bindings (../bindings.ts) call: a settable transport of `invoke`
// and `listen`, and the result envelope of the commands that can fail.

// The shell's event object; `payload` is the envelope the core sent.
export type NativeEvent<T> = { event: string; id: number; payload: T };
export type Unlisten = () => void | Promise<void>;

// Sends one command with its arguments under their camelCase keys; resolves with the
// command's value, rejects with its error value.
export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten>;
}

// Refuses every call until the page sets its gated bridge at start.
const unset: Transport = {
  invoke: (command) => Promise.reject(new Error(`the native bridge is not set up for ${command}`)),
  listen: (event) => Promise.reject(new Error(`the native bridge is not set up for ${event}`)),
};

let current: Transport = unset;

export function setTransport(transport: Transport): void {
  current = transport;
}

export function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return current.invoke(command, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten> {
  return current.listen<T>(event, handler);
}

// The answer of a command that can fail.
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

// Resolves with the envelope of the command's value or error value; a page error (any
// Error object, a refused repository access among them) rejects again as it is.
export async function wrapResult<T, E>(call: Promise<T>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}

// A progress channel argument: it picks its id, listens on "progress:<id>" before the
// command is sent, and travels as that id. Messages come in the order the core sent
// them, all before the command's answer.
export class Channel<T> {
  private constructor(
    readonly id: number,
    private readonly stop: Unlisten,
  ) {}

  static async open<T>(onMessage: (message: T) => void): Promise<Channel<T>> {
    const id = pickChannelId();
    const stop = await listen<T>(`progress:${id}`, (event) => onMessage(event.payload));
    return new Channel<T>(id, stop);
  }

  close(): void | Promise<void> {
    return this.stop();
  }

  toJSON(): number {
    return this.id;
  }
}

// A random u32 but 0, so that a reloaded page never reuses a channel still in use.
function pickChannelId(): number {
  const value = new Uint32Array(1);
  do crypto.getRandomValues(value);
  while (value[0] === 0);
  return value[0];
}
