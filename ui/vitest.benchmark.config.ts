import { defineConfig } from "vitest/config";

// The benchmarks (the boot, search, dashboards and sync views): run by hand, never by CTest.
export default defineConfig({
  test: {
    include: ["e2e/**/*.benchmark.ts", "bench/**/*.benchmark.{ts,tsx}"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
