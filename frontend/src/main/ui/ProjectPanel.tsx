import { useContext, useEffect, useState } from "react";
import { dialogTitle, errorText, hasNativeDialogs } from "../../api/page-api";
import { getDefaultProjectDir } from "../../api/project-store";
import { LanguageContext, useText, useTimeText } from "../i18n";
import { fileNotUpdatedText, listUnreadText, skippedFoldersText } from "../projects/store-words";
import type { ProjectsApi } from "../projects/use-projects";
import type { ProjectSummary } from "../projects/records";
import { joinPath } from "../workspace/folders";
import { Button, Modal } from "./Modal";

function CreateDialog({ projects, onDone }: { projects: ProjectsApi; onDone: () => void }) {
  const text = useText();
  const [name, setName] = useState("");
  const [rootPath, setRootPath] = useState<string | null>(null);
  const [suggestedRoot, setSuggestedRoot] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [folderNote, setFolderNote] = useState<string | null>(null);

  // The default root folder is offered as a suggestion; the user still decides.
  useEffect(() => {
    void getDefaultProjectDir().then(
      (dir) => setSuggestedRoot(typeof dir === "string" && dir !== "" ? dir : null),
      (error) => console.warn("failed to read the default project folder:", errorText(error)),
    );
  }, []);

  const create = async () => {
    if (busy) return;
    setBusy(true);
    await projects.create(name.trim() || text("untitledProject"), rootPath);
    onDone();
  };

  return (
    <Modal
      title={text("newProject")}
      onConfirm={() => void create()}
      onCancel={onDone}
      actions={
        <>
          <Button onClick={onDone}>{text("cancel")}</Button>
          <Button primary disabled={busy} onClick={() => void create()}>
            {text("create")}
          </Button>
        </>
      }
    >
      <label className="mb-3 block">
        {text("projectName")}
        <input
          name="project-name"
          autoFocus
          className="mt-1 block w-full rounded bg-stone-800 px-3 py-2 text-stone-100 outline-none"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-xs text-stone-400" title={rootPath ?? ""} data-testid="project-root">
          {text("rootFolder")}: {rootPath ?? text("noFolder")}
        </span>
        <Button
          onClick={async () => {
            if (!hasNativeDialogs()) return setFolderNote(text("noNativeDialogs"));
            try {
              setRootPath((await projects.chooseRootFolder(dialogTitle(text("chooseFolder")))) ?? rootPath);
            } catch (error) {
              // A folder whose name the page cannot hold is refused in words that ask to rename it.
              setFolderNote(errorText(error));
            }
          }}
        >
          {text("chooseFolder")}
        </Button>
      </div>
      {folderNote && (
        <p className="mt-2 text-xs text-amber-300" role="status">
          {folderNote}
        </p>
      )}
      {suggestedRoot && rootPath !== suggestedRoot && (
        <button
          className="mt-2 text-xs text-accent hover:underline"
          data-testid="use-default-root"
          onClick={() => setRootPath(suggestedRoot)}
        >
          {text("useDefaultFolder")}: {suggestedRoot}
        </button>
      )}
      {rootPath !== null && (
        <button className="ml-3 mt-2 text-xs text-stone-400 hover:underline" onClick={() => setRootPath(null)}>
          {text("noFolder")}
        </button>
      )}
    </Modal>
  );
}

function EditDialog({
  project,
  projects,
  notify,
  onDone,
}: {
  project: ProjectSummary;
  projects: ProjectsApi;
  notify: (title: string, text: string) => void;
  onDone: () => void;
}) {
  const text = useText();
  const language = useContext(LanguageContext);
  const [name, setName] = useState(project.name);
  const [category, setCategory] = useState(project.category ?? "");
  const save = async () => {
    if (name.trim() === "") return;
    const left = await projects.updateMeta(project.id, name.trim(), category.trim() === "" ? null : category.trim());
    onDone();
    if (left) notify(text("rename"), fileNotUpdatedText(left, language));
  };
  return (
    <Modal
      title={text("rename")}
      onConfirm={() => void save()}
      onCancel={onDone}
      actions={
        <>
          <Button onClick={onDone}>{text("cancel")}</Button>
          <Button primary disabled={name.trim() === ""} onClick={() => void save()}>
            {text("save")}
          </Button>
        </>
      }
    >
      <label className="mb-3 block">
        {text("projectName")}
        <input
          name="project-name"
          className="mt-1 block w-full rounded bg-stone-800 px-3 py-2 text-stone-100 outline-none"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <label className="block">
        {text("category")}
        <input
          name="project-category"
          className="mt-1 block w-full rounded bg-stone-800 px-3 py-2 text-stone-100 outline-none"
          value={category}
          onChange={(e) => setCategory(e.target.value)}
        />
      </label>
    </Modal>
  );
}

// A project kept in a folder of its own may take that folder with it, when the user says so. The folder
// named is the one deleted: the project's own folder inside the root the user chose, never the root.
function DeleteDialog({
  project,
  onDone,
  onDelete,
}: {
  project: ProjectSummary;
  onDone: () => void;
  onDelete: (withFolder: boolean) => void;
}) {
  const text = useText();
  const [withFolder, setWithFolder] = useState(false);
  const remove = () => {
    onDone();
    onDelete(withFolder);
  };
  return (
    <Modal
      title={text("delete")}
      onConfirm={remove}
      onCancel={onDone}
      actions={
        <>
          <Button onClick={onDone}>{text("cancel")}</Button>
          <Button primary onClick={remove} testId="confirm-delete">
            {text("delete")}
          </Button>
        </>
      }
    >
      {text("confirmDelete")} “{project.name}”?
      {project.rootPath && (
        <label className="mt-3 flex items-start gap-2 text-xs text-stone-400">
          <input
            type="checkbox"
            name="delete-folder"
            checked={withFolder}
            onChange={(e) => setWithFolder(e.target.checked)}
          />
          <span>
            {text("deleteProjectFolder")}{" "}
            <span className="break-all text-stone-300" data-testid="deleted-folder">
              {joinPath(project.rootPath, project.id)}
            </span>
          </span>
        </label>
      )}
    </Modal>
  );
}

export function ProjectPanel({ projects, notify }: { projects: ProjectsApi; notify: (title: string, text: string) => void }) {
  const text = useText();
  const language = useContext(LanguageContext);
  const timeText = useTimeText();
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<ProjectSummary | null>(null);
  const [confirming, setConfirming] = useState<ProjectSummary | null>(null);

  return (
    <aside className="flex w-72 shrink-0 flex-col border-r border-stone-800 bg-stone-900/60" data-testid="project-panel">
      <div className="flex flex-wrap items-center gap-2 border-b border-stone-800 p-3">
        <h2 className="w-full text-sm font-semibold">{text("projects")}</h2>
        <Button primary onClick={() => setCreating(true)}>
          {text("newProject")}
        </Button>
        <Button
          onClick={async () => {
            if (!hasNativeDialogs()) return notify(text("importProjects"), text("noNativeDialogs"));
            const report = await projects.importFromFolder(text("importProjects"));
            if (report === null) return;
            const skipped = skippedFoldersText(report.skipped, language);
            notify(text("importProjects"), `${text("imported")}${report.imported.length}${skipped ? `\n${skipped}` : ""}`);
          }}
        >
          {text("importProjects")}
        </Button>
      </div>
      <ul className="flex-1 overflow-y-auto" data-testid="project-list">
        {projects.list.length === 0 &&
          (projects.listFailure === null ? (
            <li className="p-4 text-sm text-stone-500">{text("noProjects")}</li>
          ) : (
            <li className="p-4 text-sm text-amber-300" role="alert" data-list-unread>
              {listUnreadText("projects", projects.listFailure, language)}
            </li>
          ))}
        {projects.list.map((project) => {
          const isOpen = projects.openMeta?.id === project.id;
          const isOpening = projects.opening === project.id;
          const isDeleting = projects.deleting.has(project.id);
          // The whole row opens the project, as its highlight promises, except its own action buttons.
          // A project being opened looks chosen at once: its canvas may take a moment to come.
          return (
            <li
              key={project.id}
              data-project-id={project.id}
              aria-current={isOpen || undefined}
              aria-busy={isOpening || undefined}
              className={`group cursor-pointer border-b border-stone-800/60 px-3 py-2 ${isOpen || isOpening ? "bg-stone-800" : "hover:bg-stone-800/50"}`}
              onClick={(event) => {
                if (isDeleting || (event.target as Element).closest("[data-row-action]")) return;
                void projects.open(project.id);
              }}
            >
              <button className="block w-full text-left" disabled={isDeleting}>
                <div className="truncate text-sm font-medium">{project.name}</div>
                <div className="text-xs text-stone-500">
                  {project.category ? `${project.category} · ` : ""}
                  {project.nodeCount} {text("nodes")} · {timeText(project.updatedAt)}
                </div>
              </button>
              <div className="mt-1 flex gap-2 text-xs">
                {isDeleting ? (
                  <span className="text-stone-400">{text("deleting")}</span>
                ) : isOpening ? (
                  <span className="text-stone-400">{text("openingProject")}</span>
                ) : (
                  <>
                    <button data-row-action className="text-stone-400 hover:text-stone-100" onClick={() => setEditing(project)}>
                      {text("rename")}
                    </button>
                    {isOpen && (
                      <button data-row-action className="text-stone-400 hover:text-stone-100" onClick={() => void projects.close()}>
                        {text("close")}
                      </button>
                    )}
                    <button data-row-action className="text-stone-400 hover:text-red-400" onClick={() => setConfirming(project)}>
                      {text("delete")}
                    </button>
                  </>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      {creating && <CreateDialog projects={projects} onDone={() => setCreating(false)} />}
      {editing && <EditDialog project={editing} projects={projects} notify={notify} onDone={() => setEditing(null)} />}
      {confirming && (
        <DeleteDialog
          project={confirming}
          onDone={() => setConfirming(null)}
          onDelete={(withFolder) => void projects.remove(confirming.id, withFolder)}
        />
      )}
    </aside>
  );
}
