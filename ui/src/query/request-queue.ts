// At most `limit` requests at a time; the others wait their turn in order. A request whose
// signal aborts while it waits is never sent.
export interface RequestQueue {
  run<T>(signal: AbortSignal, send: () => Promise<T>): Promise<T>;
}

export function createRequestQueue(limit: number): RequestQueue {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    running -= 1;
    waiting.shift()?.();
  };
  return {
    run(signal, send) {
      return new Promise((resolve, reject) => {
        const start = () => {
          signal.removeEventListener("abort", drop);
          running += 1;
          Promise.resolve().then(send).then(resolve, reject).finally(next);
        };
        const drop = () => {
          const at = waiting.indexOf(start);
          if (at >= 0) waiting.splice(at, 1);
          reject(signal.reason);
        };
        if (signal.aborted) return reject(signal.reason);
        if (running < limit) return start();
        waiting.push(start);
        signal.addEventListener("abort", drop, { once: true });
      });
    },
  };
}
