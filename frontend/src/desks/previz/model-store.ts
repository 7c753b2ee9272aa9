// Models and splat scenes the user imports into the desk stay in the web view's IndexedDB, so they are
// there again the next time the desk opens; the back end never reads them.

export const PREVIZ_ASSET_DB = "tarnis-previz-assets";
export const PREVIZ_ASSET_DB_VERSION = 1;
export const BINARY_ASSET_STORE = "binary-assets";
export const LOCAL_ASSET_PREFIX = "director-asset://local/";

export interface StoredModel {
  key: string;
  name: string;
  mimeType: string;
  size: number;
  importedAt: number;
  bytes: ArrayBuffer;
}

/** The key of an imported file: unique per import, and naming the file it came from. */
export function localAssetKey(id: string, fileName: string): string {
  return `${LOCAL_ASSET_PREFIX}${id}/${encodeURIComponent(fileName)}`;
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB 请求失败"));
  });
}

export class ModelStore {
  private constructor(private readonly db: IDBDatabase) {}

  static open(factory: IDBFactory = indexedDB): Promise<ModelStore> {
    const request = factory.open(PREVIZ_ASSET_DB, PREVIZ_ASSET_DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(BINARY_ASSET_STORE)) request.result.createObjectStore(BINARY_ASSET_STORE);
    };
    return done(request).then((db) => new ModelStore(db));
  }

  private store(mode: IDBTransactionMode): IDBObjectStore {
    return this.db.transaction(BINARY_ASSET_STORE, mode).objectStore(BINARY_ASSET_STORE);
  }

  /** Keeps a file's bytes (read beforehand, so they can be checked first) under a fresh key. */
  async put(file: File, bytes: ArrayBuffer): Promise<StoredModel> {
    const model: StoredModel = {
      key: localAssetKey(crypto.randomUUID(), file.name),
      name: file.name,
      mimeType: file.type || "application/octet-stream",
      size: bytes.byteLength,
      importedAt: Date.now(),
      bytes,
    };
    await done(this.store("readwrite").put(model, model.key));
    return model;
  }

  async get(key: string): Promise<StoredModel> {
    const found = (await done(this.store("readonly").get(key))) as StoredModel | undefined;
    if (!found) throw new Error(`浏览器里找不到已导入的文件：${decodeURIComponent(key.split("/").pop() ?? key)}`);
    return found;
  }

  /** Every imported model, oldest first; entries under other keys are left alone. */
  async list(): Promise<StoredModel[]> {
    const store = this.store("readonly");
    const range = IDBKeyRange.bound(LOCAL_ASSET_PREFIX, `${LOCAL_ASSET_PREFIX}\uffff`);
    const models = (await done(store.getAll(range))) as StoredModel[];
    return models.filter((m) => m && typeof m.key === "string").sort((a, b) => a.importedAt - b.importedAt);
  }

  async remove(key: string): Promise<void> {
    await done(this.store("readwrite").delete(key));
  }
}
