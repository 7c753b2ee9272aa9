// The model lists as pickers show them: one read of each list shared by every picker that asks meanwhile,
// read again when the lists change.

import { startTransition, useEffect, useState } from "react";
import { onModelListsChanged } from "./model-lists";

type ModelListRead = () => Promise<string[]>;

// A read of a model list in flight, shared by every picker that asks meanwhile: a canvas of hundreds of
// generating nodes opens with one read of each list, not one per node. A change of the lists drops the
// reads begun before it. The last list each read brought is shown at once by a new picker while it reads.
const readsInFlight = new Map<ModelListRead, Promise<string[]>>();
const lastRead = new Map<ModelListRead, string[]>();
onModelListsChanged(() => readsInFlight.clear());

function sharedRead(load: ModelListRead): Promise<string[]> {
  const held = readsInFlight.get(load);
  if (held) return held;
  const read: Promise<string[]> = load()
    .then((list) => {
      lastRead.set(load, list);
      return list;
    })
    .finally(() => {
      if (readsInFlight.get(load) === read) readsInFlight.delete(load);
    });
  readsInFlight.set(load, read);
  return read;
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((item, i) => item === b[i]);

/** The models of a kind for a picker, read again when the lists change; empty until loaded (and outside the container). */
export function useModelList(load: ModelListRead): string[] {
  const [models, setModels] = useState<string[]>(() => lastRead.get(load) ?? []);
  const [revision, setRevision] = useState(0);
  useEffect(() => onModelListsChanged(() => setRevision((n) => n + 1)), []);
  useEffect(() => {
    let current = true;
    sharedRead(load).then(
      // Hundreds of pickers may take a list at once: the page goes on drawing meanwhile.
      (list) => current && startTransition(() => setModels((shown) => (sameList(shown, list) ? shown : list))),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [load, revision]);
  return models;
}

