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
  const heapGrowth = (process.memoryUsage().heapUsed - heapBefore) / runs / 1024;
  times.sort((a, b) => a - b);
  console.log(
    `${label}: median ${times[Math.floor(runs / 2)].toFixed(2)} ms, max ${times[runs - 1].toFixed(2)} ms, ` +
      `heap growth ${heapGrowth.toFixed(0)} KiB per run (${kept.length} results kept)`,
  );
}
