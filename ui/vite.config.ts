import { defineConfig } from "vite";

// The build goes where VELTRIX_UI_OUT points (the native build tree), never into the
// source tree; every asset stays a file, so each script is served and hashed alone.
export default defineConfig({
  build: {
    outDir: process.env.VELTRIX_UI_OUT ?? "../build/ui-dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
