import { defineConfig } from "vitest/config";
import { halfTheCores } from "./test-workers";

// The browser journeys: each file starts its own bridges, hosting stand-ins and headless
// Chromium in a profile of its own, so files run in parallel workers. A journey keeps a
// bridge, a stand-in and a browser busy at once, so a worker is given two cores; the
// cores are those this process may run on (taskset counts). VELTRIX_JOURNEY_WORKERS
// overrides the count (1: one file at a time).
const asked = Number.parseInt(process.env.VELTRIX_JOURNEY_WORKERS ?? "", 10);
const workers = Number.isInteger(asked) && asked > 0 ? asked : halfTheCores;

export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    minWorkers: 1,
    // A failed case leaves a screenshot, the console and the bridges' logs (e2e/evidence.ts).
    runner: "./e2e/evidence-runner.ts",
    globalSetup: ["./e2e/evidence-setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
