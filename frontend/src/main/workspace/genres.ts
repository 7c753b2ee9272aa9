// The genres a script project can be given: stored as a slug in its state file (what the writing service
// reads), shown by name.

import type { Language } from "../shell/settings";

export const GENRES: ReadonlyArray<{ slug: string; zh: string; en: string }> = [
  { slug: "xuanhuan", zh: "玄幻", en: "Fantasy" },
  { slug: "xianxia", zh: "仙侠", en: "Xianxia" },
  { slug: "wuxia", zh: "武侠", en: "Martial arts" },
  { slug: "dushi", zh: "都市", en: "Urban" },
  { slug: "yanqing", zh: "言情", en: "Romance" },
  { slug: "guzhuang", zh: "古装", en: "Period" },
  { slug: "xuanyi", zh: "悬疑", en: "Mystery" },
  { slug: "kehuan", zh: "科幻", en: "Science fiction" },
  { slug: "xiju", zh: "喜剧", en: "Comedy" },
  { slug: "kongbu", zh: "恐怖", en: "Horror" },
];

export const DEFAULT_GENRE = GENRES[0].slug;

/** The genre's name; a slug this list does not know (a project made elsewhere) is shown as it stands. */
export function genreName(slug: string, language: Language): string {
  return GENRES.find((genre) => genre.slug === slug)?.[language] ?? slug;
}
