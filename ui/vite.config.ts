import { createRequire } from "node:module";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { halfTheCores } from "./test-workers";

// The markdown parser's entity decoder has a version for pages that needs a DOM; a worker
// has none, so its bundle takes the plain one (what Node resolves).
const plainEntityDecoder = (): Plugin => ({
  name: "veltrix-plain-entity-decoder",
  enforce: "pre",
  resolveId: (source) => (source === "decode-named-character-reference" ? createRequire(import.meta.url).resolve(source) : null),
});

// The build goes where VELTRIX_UI_OUT points (the native build tree), never into the
// source tree; every asset stays a file, so each script is served and hashed alone.
// The deployment's addresses come from the build (CMake passes its settings).
export default defineConfig({
  esbuild: { jsx: "automatic" },
  define: {
    __VELTRIX_DATA_REPOSITORY_URL__: JSON.stringify(process.env.VELTRIX_DATA_REPOSITORY_URL ?? "https://github.test/acme/veldata"),
    __VELTRIX_DOWNLOADS_URL__: JSON.stringify(process.env.VELTRIX_DOWNLOADS_URL ?? "https://downloads.test/veltrix"),
  },
  worker: { plugins: () => [plainEntityDecoder()] },
  build: {
    outDir: process.env.VELTRIX_UI_OUT ?? "../build/ui-dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The libraries' "use client" markers mean nothing to a page without a server.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // Half the cores this process may run on, 2 to 8, as CTest reserves for the suite: with
    // a worker per core beside the native tests the component tests starved each other.
    pool: "forks",
    maxWorkers: halfTheCores,
    minWorkers: 1,
    // The suite runs beside the native tests, and a machine may be busy with other work: a
    // component test can take many times its usual second there.
    testTimeout: 60_000,
    setupFiles: ["src/testing/setup.ts"],
  },
});
