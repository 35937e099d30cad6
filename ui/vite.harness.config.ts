import { defineConfig } from "vite";

// The blocks editor's test page, built only for the browser tests: into the build tree
// beside the interface, never into the folder the executable embeds.
export default defineConfig({
  root: "harness",
  base: "./",
  esbuild: { jsx: "automatic" },
  define: {
    __VELTRIX_DATA_REPOSITORY_URL__: JSON.stringify("https://github.test/acme/veldata"),
    __VELTRIX_DOWNLOADS_URL__: JSON.stringify("https://downloads.test/veltrix"),
  },
  build: {
    outDir: process.env.VELTRIX_UI_OUT ?? "../../build/ui-harness",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One test page: its size matters to no one.
    chunkSizeWarningLimit: 8192,
  },
});
