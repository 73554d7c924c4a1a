/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VELMORA_EDITION?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
