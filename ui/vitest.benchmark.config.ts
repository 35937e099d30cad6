import { defineConfig } from "vitest/config";

// The benchmarks (the boot, search, dashboards and sync views): run by hand; the tests run
// the editors, dashboards and canvas ones small, as a smoke run (VELTRIX_BENCH_SMOKE=1).
export default defineConfig({
  test: {
    include: ["e2e/**/*.benchmark.ts", "bench/**/*.benchmark.{ts,tsx}"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
