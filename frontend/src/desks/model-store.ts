// Models, figures and splat scenes the user imports into a desk stay in the web view's IndexedDB, so they
// are there again the next time the desk opens; the back end never reads them. Each desk keeps them in a
// database of its own: what one desk lists and deletes is never another desk's.

/** One desk's database of imported files. */
export interface ModelDatabase {
  name: string;
  version: number;
  store: string;
}

/** The previsualisation desk's imported models and splat scenes. */
export const PREVIZ_MODELS: ModelDatabase = { name: "tarnis-previz-assets", version: 1, store: "binary-assets" };
/** The 3D desk's imported figures. */
export const DESK3D_FIGURES: ModelDatabase = { name: "tarnis-director-desk-figures", version: 1, store: "binary-assets" };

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

/** A write is kept once its transaction has committed, not when its request succeeds. */
function committed(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB 写入失败"));
    transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB 写入被中止"));
  });
}

export class ModelStore {
  private constructor(
    private readonly db: IDBDatabase,
    private readonly storeName: string,
  ) {}

  static open(database: ModelDatabase, factory: IDBFactory = indexedDB): Promise<ModelStore> {
    const request = factory.open(database.name, database.version);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(database.store)) request.result.createObjectStore(database.store);
    };
    return done(request).then((db) => new ModelStore(db, database.store));
  }

  close(): void {
    this.db.close();
  }

  private store(mode: IDBTransactionMode): IDBObjectStore {
    return this.db.transaction(this.storeName, mode).objectStore(this.storeName);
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
    await this.keep(model);
    return model;
  }

  /** Keeps a stored model as it is, under its own key. */
  async keep(model: StoredModel): Promise<void> {
    const store = this.store("readwrite");
    store.put(model, model.key);
    await committed(store.transaction);
  }

  /** The model kept under `key`, or null. */
  async find(key: string): Promise<StoredModel | null> {
    const found = (await done(this.store("readonly").get(key))) as StoredModel | undefined;
    return found ?? null;
  }

  async get(key: string): Promise<StoredModel> {
    const found = await this.find(key);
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
    const store = this.store("readwrite");
    store.delete(key);
    await committed(store.transaction);
  }
}
