import { afterEach, describe, expect, it } from "vitest";
import { Channel, setTransport, type NativeEvent, type Transport } from "./runtime";

describe("Channel", () => {
  afterEach(() => setTransport({ invoke: () => Promise.reject(new Error("unset")), listen: () => Promise.reject(new Error("unset")) }));

  it("listens on its progress event before it is sent, and travels as its id", async () => {
    const handlers = new Map<string, (event: NativeEvent<unknown>) => void>();
    const order: string[] = [];
    const transport: Transport = {
      invoke: (command, args) => {
        order.push(`invoke ${command} ${JSON.stringify(args)}`);
        return Promise.resolve(null);
      },
      listen: <T>(event: string, handler: (event: NativeEvent<T>) => void) => {
        order.push(`listen ${event}`);
        handlers.set(event, handler as (event: NativeEvent<unknown>) => void);
        return Promise.resolve(() => {
          handlers.delete(event);
        });
      },
    };
    setTransport(transport);
    const received: unknown[] = [];
    const channel = await Channel.open<{ kind: string }>((message) => received.push(message));
    expect(channel.id).toBeGreaterThan(0);
    expect(channel.id).toBeLessThan(2 ** 32);
    await transport.invoke("install_app_update", { rid: 1, onProgress: channel });
    expect(order).toEqual([
      `listen progress:${channel.id}`,
      `invoke install_app_update {"rid":1,"onProgress":${channel.id}}`,
    ]);
    handlers.get(`progress:${channel.id}`)?.({ event: `progress:${channel.id}`, id: 1, payload: { kind: "installing" } });
    expect(received).toEqual([{ kind: "installing" }]);
    await channel.close();
    expect(handlers.size).toBe(0);
  });
});
