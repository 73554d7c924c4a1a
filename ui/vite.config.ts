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
  },
  server: { port: 1420, strictPort: true, fs: { allow: ['..'] } },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/__tests__/**/*.test.{ts,tsx}'],
    css: false,
  },
});
