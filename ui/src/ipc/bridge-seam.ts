// The test bridge's seam: commands are POST /ipc/<name> with the bridge's token, events
// arrive on one /events stream shared by every subscription. The bridge ends the stream
// of a listener that fell behind; the seam connects again and tells the page so on
// `STREAM_GAP_CHANNEL`.
import { STREAM_GAP_CHANNEL, type Seam } from "./seam";
import type { NativeEvent } from "./runtime";

export const BRIDGE_TOKEN_HEADER = "x-veltrix-bridge-token";
// The wait before a stream the browser gave up on (a refused connection) is opened again.
export const STREAM_RETRY_MS = 1_000;

type Handler = (event: NativeEvent<unknown>) => void;

export function bridgeSeam(token: string, origin = ""): Seam {
  const handlers = new Map<number, { channel: string; handler: Handler }>();
  let stream: EventSource | null = null;
  let wasOpen = false;
  let nextId = 1;

  function deliver(channel: unknown, payload: unknown): void {
    for (const [id, entry] of handlers) {
      if (entry.channel !== channel) continue;
      try {
        entry.handler({ event: entry.channel, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function openStream(): void {
    if (stream) return;
    const source = new EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
    stream = source;
    source.onopen = () => {
      // Open again after a drop: what was sent in between never arrived.
      if (wasOpen) deliver(STREAM_GAP_CHANNEL, null);
      wasOpen = true;
    };
    source.onerror = () => {
      // The browser retries a stream that ended by itself; one it refused it gives up.
      if (source.readyState !== EventSource.CLOSED) return;
      source.close();
      if (stream === source) stream = null;
      setTimeout(openStream, STREAM_RETRY_MS);
    };
    source.onmessage = (message) => {
      let frame: { channel?: unknown; payload?: unknown };
      try {
        frame = JSON.parse(message.data);
      } catch {
        return;
      }
      if (frame.channel === STREAM_GAP_CHANNEL) return;
      deliver(frame.channel, frame.payload);
    };
  }

  return {
    async invoke(name, args, headers) {
      const response = await fetch(`${origin}/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { ...headers, "content-type": "application/json", [BRIDGE_TOKEN_HEADER]: token },
        body: JSON.stringify(args),
      });
      if (response.status === 200) return response.json();
      if (response.status === 400) throw await response.json();
      throw new Error(`/ipc/${name} answered ${response.status}`);
    },
    async listen(channel, handler) {
      openStream();
      const id = nextId++;
      handlers.set(id, { channel, handler });
      return () => {
        handlers.delete(id);
      };
    },
  };
}

// The bridge opens the page as /?token=…#/route: the query holds its token.
export function bridgeTokenOf(location: Location): string | null {
  return new URLSearchParams(location.search).get("token");
}
