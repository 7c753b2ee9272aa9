// The script workspace's editing state, kept for the program's run rather than for the panel's: the document
// shown, text typed into any document and not yet saved, and an AI draft waiting for the user. The panel is a
// view of it, so closing the panel or switching projects loses nothing. Ending with unsaved text asks first;
// an ending that cannot ask (a signal) leaves the text in a hidden file beside its document, never over it,
// and the panel offers it back at the next start.

import { besidePath, draftNeedsAsking, hasPrevious, replaceKeepingPrevious, restorePrevious } from "./draft-guard";
import { appFiles, joinPath, type WorkspaceFiles } from "./folders";
import {
  CHAPTER_INDEX_FILE,
  CHARACTER_FILE,
  ensureDocuments,
  episodePath,
  listEpisodes,
  OUTLINE_FILE,
  setStage,
  STORYBOARD_FOLDER,
  storyboardFolderName,
  writeEpisode,
  type ScriptProject,
  type Stage,
} from "./script-workspace";
import { storyboardPath } from "./storyboard-stage";

/** A document of a project: one of its Markdown files, an episode's script, or an episode's storyboard. */
export type Doc = { file: string; episode?: number; storyboard?: boolean };

export const sameDoc = (a: Doc, b: Doc) => a.file === b.file && a.episode === b.episode && !!a.storyboard === !!b.storyboard;

const STAGE_OF: Record<string, Stage> = {
  [OUTLINE_FILE]: "outline",
  [CHARACTER_FILE]: "character",
  [CHAPTER_INDEX_FILE]: "catalog",
};

export const stageOf = (d: Doc): Stage => (d.episode === undefined ? STAGE_OF[d.file] : d.storyboard ? "storyboard" : "chapters");

export const docPath = (projectDir: string, d: Doc) =>
  d.episode === undefined
    ? joinPath(projectDir, d.file)
    : d.storyboard
      ? storyboardPath(projectDir, d.episode)
      : episodePath(projectDir, d.episode);

/** Where unsaved text is left when the program ends without asking: ".outline.md.unsaved" beside "outline.md". */
export const unsavedPath = (path: string) => besidePath(path, "unsaved");

/** Text of a document that differs from what its file holds. */
export interface Edit {
  project: ScriptProject;
  doc: Doc;
  text: string;
  /** The file's text when it was last read or written. */
  saved: string;
}

/** A draft waiting for the user: it replaces its document's text only when they save it. */
export interface DraftOffer {
  project: ScriptProject;
  doc: Doc;
  stage: Stage;
  text: string;
  /** What the document showed when the draft came (saved or not): brought back when the draft is discarded, kept for 恢复 when it is saved. */
  before: string;
}

export interface Shown {
  project: ScriptProject;
  doc: Doc;
  episodes: number[];
  /** The file's text as last read or written. */
  saved: string;
  canRestore: boolean;
}

export type Answer = "save" | "discard" | "cancel";

/** What the close dialog asks about: every unsaved document, or those of one project folder. */
export interface Question {
  projectDir: string | null;
  answer: (answer: Answer) => void;
}

export interface Snapshot {
  shown: Shown | null;
  edits: ReadonlyMap<string, Edit>;
  offer: DraftOffer | null;
  /** Grows with each storyboard written, so the episode's view reads its folder again. */
  storyboards: number;
  /** Documents whose unsaved text came back from beside them at this start, until saved or dropped. */
  recovered: readonly string[];
  question: Question | null;
}

export class ScriptEdits {
  private state: Snapshot = { shown: null, edits: new Map(), offer: null, storyboards: 0, recovered: [], question: null };
  private listeners = new Set<() => void>();
  /** Documents with a file of unsaved text beside them, removed once that text is saved or dropped. */
  private beside = new Set<string>();
  private recovery: Promise<void> | null = null;
  private asking: Promise<Answer> | null = null;
  private opened = 0;

  constructor(private readonly fs: WorkspaceFiles) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = () => this.state;

  private update(change: Partial<Snapshot>) {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** The text the editor shows of the shown document. */
  editorText(): string {
    const shown = this.state.shown;
    if (!shown) return "";
    return this.state.edits.get(docPath(shown.project.dir, shown.doc))?.text ?? shown.saved;
  }

  /** Unsaved documents, of one project folder or of all. */
  unsaved(projectDir: string | null = null): Edit[] {
    return [...this.state.edits.values()].filter((edit) => projectDir === null || edit.project.dir === projectDir);
  }

  private readSaved = async (path: string) => ((await this.fs.exists(path)) ? this.fs.readTextFile(path) : "");

  // Sets a document's text: an edit while it differs from the file, none once it is the file's again.
  private setText(project: ScriptProject, doc: Doc, text: string, saved: string) {
    const path = docPath(project.dir, doc);
    const edits = new Map(this.state.edits);
    if (text === saved) {
      edits.delete(path);
      this.forgetBeside(path);
    } else {
      edits.set(path, { project, doc, text, saved });
    }
    this.update({ edits });
  }

  // The file of unsaved text beside a document goes once that text is saved or dropped.
  private forgetBeside(path: string) {
    if (this.state.recovered.includes(path)) this.update({ recovered: this.state.recovered.filter((each) => each !== path) });
    if (!this.beside.delete(path)) return;
    this.fs.remove(unsavedPath(path)).catch((error) => console.warn(`failed to remove ${unsavedPath(path)}:`, String(error)));
  }

  // A document's file now holds `text`: its edit goes unless the text was changed meanwhile.
  private savedAs(project: ScriptProject, doc: Doc, text: string) {
    const path = docPath(project.dir, doc);
    const edit = this.state.edits.get(path);
    const shown = this.state.shown;
    if (shown?.project.dir === project.dir && sameDoc(shown.doc, doc)) this.update({ shown: { ...shown, saved: text } });
    this.setText(project, doc, edit?.text ?? text, text);
  }

  /** Shows a document of a project: its unsaved text where it has some, else what its file holds. */
  async open(project: ScriptProject, doc: Doc) {
    const ticket = ++this.opened;
    await ensureDocuments(this.fs, project.dir);
    const episodes = await listEpisodes(this.fs, project.dir);
    const path = docPath(project.dir, doc);
    const saved = await this.readSaved(path);
    const canRestore = await hasPrevious(this.fs, path);
    // A later click wins over an earlier one still reading.
    if (ticket !== this.opened) return;
    // The document and its text change together: the editor never shows one under the other's name.
    this.update({ shown: { project, doc, episodes, saved, canRestore } });
    const edit = this.state.edits.get(path);
    if (edit) this.setText(project, doc, edit.text, saved);
  }

  /** The user's typing into the shown document. */
  type(text: string) {
    const shown = this.state.shown;
    if (shown) this.setText(shown.project, shown.doc, text, shown.saved);
  }

  /** Writes a document's text where 保存 writes it (a waiting AI draft of it is saved as that draft). */
  async save(project: ScriptProject, doc: Doc, text: string) {
    const offer = this.state.offer;
    if (offer && offer.project.dir === project.dir && sameDoc(offer.doc, doc)) return this.keepDraft(text);
    if (doc.episode === undefined) await this.fs.writeTextFile(docPath(project.dir, doc), text);
    else if (doc.storyboard) {
      await this.fs.mkdirAll(joinPath(project.dir, STORYBOARD_FOLDER, storyboardFolderName(doc.episode)));
      await this.fs.writeTextFile(storyboardPath(project.dir, doc.episode), text);
      this.update({ storyboards: this.state.storyboards + 1 });
    } else await writeEpisode(this.fs, project.dir, doc.episode, text);
    this.savedAs(project, doc, text);
  }

  /** 保存 of the shown document. */
  async saveShown() {
    const shown = this.state.shown;
    if (shown) await this.save(shown.project, shown.doc, this.editorText());
  }

  /** Saves every unsaved document (of one project folder, or all); the first failure, after trying each. */
  async saveAll(projectDir: string | null = null) {
    let failure: unknown = null;
    for (const edit of this.unsaved(projectDir)) {
      try {
        await this.save(edit.project, edit.doc, edit.text);
      } catch (error) {
        console.error(`failed to save ${docPath(edit.project.dir, edit.doc)}:`, String(error));
        failure ??= error;
      }
    }
    if (failure !== null) throw failure;
  }

  /** Drops the unsaved text (of one project folder, or all), a waiting draft of it included. */
  discard(projectDir: string | null = null, path: string | null = null) {
    const edits = new Map(this.state.edits);
    for (const [each, edit] of this.state.edits) {
      if ((projectDir !== null && edit.project.dir !== projectDir) || (path !== null && each !== path)) continue;
      edits.delete(each);
      this.forgetBeside(each);
    }
    const offer = this.state.offer;
    const offerGoes = offer && !edits.has(docPath(offer.project.dir, offer.doc));
    this.update({ edits, offer: offerGoes ? null : offer });
  }

  /**
   * Leaves each unsaved text in the hidden file beside its document; the document itself is not touched.
   * All are written at once: a page being unloaded hears no reply that a next write could wait for.
   */
  async writeBeside() {
    await Promise.all(
      Array.from(this.state.edits, async ([path, edit]) => {
        try {
          await this.fs.writeTextFile(unsavedPath(path), edit.text);
          this.beside.add(path);
        } catch (error) {
          console.error(`failed to keep the unsaved text of ${path}:`, String(error));
        }
      }),
    );
  }

  /**
   * Once a run, takes back the unsaved text a previous run left beside the documents of `projects`, as
   * unsaved text of those documents; a file that holds what the document holds is only removed.
   */
  recover(projects: ScriptProject[]): Promise<void> {
    this.recovery ??= this.recoverFrom(projects);
    return this.recovery;
  }

  private async recoverFrom(projects: ScriptProject[]) {
    const recovered: string[] = [];
    for (const project of projects) {
      const episodes = await listEpisodes(this.fs, project.dir).catch(() => []);
      const docs: Doc[] = [
        ...[OUTLINE_FILE, CHARACTER_FILE, CHAPTER_INDEX_FILE].map((file) => ({ file })),
        ...episodes.flatMap((episode) => [
          { file: "", episode },
          { file: "", episode, storyboard: true },
        ]),
      ];
      for (const doc of docs) {
        const path = docPath(project.dir, doc);
        if (this.state.edits.has(path)) continue;
        try {
          if (!(await this.fs.exists(unsavedPath(path)))) continue;
          const text = await this.fs.readTextFile(unsavedPath(path));
          this.beside.add(path);
          this.setText(project, doc, text, await this.readSaved(path));
          if (this.state.edits.has(path)) recovered.push(path);
        } catch (error) {
          console.warn(`failed to read ${unsavedPath(path)}:`, String(error));
        }
      }
    }
    this.update({ recovered: [...this.state.recovered, ...recovered] });
  }

  /**
   * Before unsaved text (of one project folder, or all) would go: asks 保存 / 不保存 / 取消 and does what the
   * user chose. True when the closing may go on; a failed save throws (nothing goes then).
   */
  async settle(projectDir: string | null = null): Promise<boolean> {
    if (this.unsaved(projectDir).length === 0) return true;
    const answer = await this.ask(projectDir);
    if (answer === "cancel") return false;
    if (answer === "discard") this.discard(projectDir);
    else await this.saveAll(projectDir);
    return true;
  }

  /**
   * An ending with unsaved text: where the user can be asked, the window stays ("cancel") while `settle`
   * asks them, and `end` follows unless they cancel; where not (a signal), the text is left beside its
   * documents.
   */
  async beforeExit(canAsk: boolean, settle: () => Promise<boolean>, end: () => void): Promise<void | "cancel"> {
    if (this.unsaved().length === 0) return;
    if (!canAsk) return this.writeBeside();
    // A second ending asked for while the question is open waits for the same answer.
    if (!this.state.question) void settle().then((goOn) => goOn && end());
    return "cancel";
  }

  private ask(projectDir: string | null): Promise<Answer> {
    if (this.asking) return this.asking;
    let resolve: (answer: Answer) => void = () => undefined;
    this.asking = new Promise<Answer>((settle) => (resolve = settle));
    const asked = this.asking;
    this.update({
      question: {
        projectDir,
        answer: (answer) => {
          this.asking = null;
          this.update({ question: null });
          resolve(answer);
        },
      },
    });
    return asked;
  }

  /** 恢复上一版 of the shown document: the text it replaces (the editor's, saved or not) is kept in its place. */
  async restore() {
    const shown = this.state.shown;
    if (!shown) return;
    const restored = await restorePrevious(this.fs, docPath(shown.project.dir, shown.doc), this.editorText());
    if (restored === null) return;
    if (shown.doc.storyboard) this.update({ storyboards: this.state.storyboards + 1 });
    this.discardText(shown.project, shown.doc);
    this.savedAs(shown.project, shown.doc, restored);
  }

  private discardText(project: ScriptProject, doc: Doc) {
    const edits = new Map(this.state.edits);
    edits.delete(docPath(project.dir, doc));
    this.update({ edits });
  }

  /**
   * A draft of the writing service for a document: it goes straight in only where it replaces nothing;
   * otherwise it waits as the document's unsaved text for the user to save or discard it.
   */
  async takeDraft(project: ScriptProject, doc: Doc, stage: Stage, text: string) {
    const path = docPath(project.dir, doc);
    const saved = await this.readSaved(path);
    const inHand = this.state.edits.get(path)?.text ?? null;
    if (!draftNeedsAsking(saved, inHand)) {
      await this.storeDraft(project, doc, stage, text);
      this.discardText(project, doc);
      this.savedAs(project, doc, text);
      return;
    }
    this.update({ offer: { project, doc, stage, text, before: inHand ?? saved } });
    this.setText(project, doc, text, saved);
  }

  // Writes a draft into its document, keeping the text it replaces beside it (`before`: what the document
  // showed before the draft, saved or not), and marks its stage done.
  private async storeDraft(project: ScriptProject, doc: Doc, stage: Stage, text: string, before: string | null = null) {
    if (doc.episode !== undefined) await this.fs.mkdirAll(joinPath(project.dir, STORYBOARD_FOLDER, storyboardFolderName(doc.episode)));
    const path = docPath(project.dir, doc);
    await replaceKeepingPrevious(this.fs, path, text, before);
    await setStage(this.fs, project.dir, stage, "done");
    if (doc.storyboard) this.update({ storyboards: this.state.storyboards + 1 });
    const shown = this.state.shown;
    if (shown?.project.dir === project.dir && sameDoc(shown.doc, doc)) this.update({ shown: { ...shown, canRestore: await hasPrevious(this.fs, path) } });
  }

  /** 保存草稿: the waiting draft, as the editor shows it now, replaces its document's text. */
  async keepDraft(text: string) {
    const offer = this.state.offer;
    if (!offer) return;
    await this.storeDraft(offer.project, offer.doc, offer.stage, text, offer.before);
    this.update({ offer: null });
    this.discardText(offer.project, offer.doc);
    this.savedAs(offer.project, offer.doc, text);
  }

  /** 放弃草稿: the document shows again what it showed before the draft. */
  discardDraft() {
    const offer = this.state.offer;
    if (!offer) return;
    const path = docPath(offer.project.dir, offer.doc);
    const saved = this.state.edits.get(path)?.saved ?? offer.before;
    this.update({ offer: null });
    this.setText(offer.project, offer.doc, offer.before, saved);
  }
}

/** The program's one editing state of the script workspace. */
export const scriptEdits = new ScriptEdits(appFiles);
