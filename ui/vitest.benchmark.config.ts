import { defineConfig } from "vitest/config";

// The boot benchmark: run by hand, never by CTest.
export default defineConfig({
  test: {
    include: ["e2e/**/*.benchmark.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
