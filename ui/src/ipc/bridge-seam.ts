// The test bridge's seam: commands are POST /ipc/<name> with the bridge's token, events
// arrive on one /events stream shared by every subscription.
import type { Seam } from "./seam";
import type { NativeEvent } from "./runtime";

export const BRIDGE_TOKEN_HEADER = "x-veltrix-bridge-token";

type Handler = (event: NativeEvent<unknown>) => void;

export function bridgeSeam(token: string, origin = ""): Seam {
  const handlers = new Map<number, { channel: string; handler: Handler }>();
  let stream: EventSource | null = null;
  let nextId = 1;

  function openStream(): void {
    if (stream) return;
    stream = new EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
    stream.onmessage = (message) => {
      let frame: { channel?: unknown; payload?: unknown };
      try {
        frame = JSON.parse(message.data);
      } catch {
        return;
      }
      for (const [id, entry] of handlers) {
        if (entry.channel !== frame.channel) continue;
        try {
          entry.handler({ event: entry.channel, id, payload: frame.payload });
        } catch (error) {
          console.error(error);
        }
      }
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
