/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

// JSX goes through esbuild's automatic runtime; no React plugin is needed for the build or tests.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic' },
  base: '/',
  // The built edition: VELMORA_EDITION at build time, photo when unset.
  define: { 'import.meta.env.VELMORA_EDITION': JSON.stringify(process.env.VELMORA_EDITION || 'photo') },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    rollupOptions: {
      // The icon package marks its modules "use client" for server rendering, which a plain
      // browser bundle has no use for; every other warning still shows.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE' && warning.message.includes('"use client"')) return;
        warn(warning);
      },
    },
  },
  server: { port: 1420, strictPort: true, fs: { allow: ['..'] } },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/__tests__/**/*.test.{ts,tsx}'],
    css: false,
    // A page test waits for what it checks; on a busy machine a render can take seconds, and a
    // test cut off by the clock leaves its act() scope open, which breaks every later test of
    // its file. The limit only ends a test that hangs.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
