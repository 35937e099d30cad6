import { defineConfig } from "vitest/config";

// The build goes where VELTRIX_UI_OUT points (the native build tree), never into the
// source tree; every asset stays a file, so each script is served and hashed alone.
export default defineConfig({
  esbuild: { jsx: "automatic" },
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
  },
});
