// VELTRIX_BENCH_SMOKE=1: a benchmark's steps on a tiny corpus with short pauses, as the
// tests run it to see that it still works; its numbers then mean nothing.
export const SMOKE = process.env.VELTRIX_BENCH_SMOKE === "1";
export const sized = <T>(full: T, smoke: T): T => (SMOKE ? smoke : full);
// A pause of the benchmark's, a tenth as long in a smoke run.
export const pauseMs = (ms: number) => (SMOKE ? ms / 10 : ms);

// Times a piece of work over several runs and reports the median, the maximum and the
// heap growth per run; the results are kept so none of the work is optimised away.
export function measure(label: string, runs: number, work: () => unknown): void {
  const kept: unknown[] = [];
  work();
  const heapBefore = process.memoryUsage().heapUsed;
  const times: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    kept.push(work());
    times.push(performance.now() - start);
  }
  report(label, times, heapBefore, kept.length);
}

// The same for work that answers a promise; each run is awaited before the next.
export async function measureAsync(label: string, runs: number, work: () => Promise<unknown>): Promise<void> {
  const kept: unknown[] = [];
  await work();
  const heapBefore = process.memoryUsage().heapUsed;
  const times: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    kept.push(await work());
    times.push(performance.now() - start);
  }
  report(label, times, heapBefore, kept.length);
}

function report(label: string, times: number[], heapBefore: number, kept: number): void {
  const heapGrowth = (process.memoryUsage().heapUsed - heapBefore) / times.length / 1024;
  times.sort((a, b) => a - b);
  console.log(
    `${label}: median ${times[Math.floor(times.length / 2)].toFixed(2)} ms, max ${times[times.length - 1].toFixed(2)} ms, ` +
      `heap growth ${heapGrowth.toFixed(0)} KiB per run (${kept} results kept)`,
  );
}
