import { defineConfig } from "vitest/config";

// The browser journeys: each starts the test bridge and a headless Chromium, so they run
// one at a time with room for a loaded machine.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
