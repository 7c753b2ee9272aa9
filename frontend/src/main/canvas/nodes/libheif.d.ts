declare module "libheif-js/libheif-wasm/libheif-bundle.mjs" {
  const create: (options?: { onRuntimeInitialized?: () => void }) => unknown;
  export default create;
}
