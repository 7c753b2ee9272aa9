// One row of the kit's catalogue: the model's id, category and name, and the function that builds it.

import type { KitCategory } from "../../src/desks/stage/kit-manifest";
import type { Part } from "../parts";

export interface KitEntry {
  id: string;
  category: KitCategory;
  name: string;
  build: () => Part[];
}

export const entry = (id: string, category: KitCategory, name: string, build: () => Part[]): KitEntry => ({ id, category, name, build });
