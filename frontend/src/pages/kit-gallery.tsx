// The model kit at a glance: every model rendered with its name, and one model large in a live view that
// turns with the mouse (mannequins walk). `?model=ID` shows only that model, framed; `&box=1` shows a
// solid box of its bounds in its place instead (the tests compare the two).

import { useEffect, useRef, useState } from "react";
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, PerspectiveCamera, Vector3, type Object3D } from "three";
import {
  KIT_CATEGORIES,
  KIT_CATEGORY_NAMES,
  StageView,
  type Character,
  loadKitManifest,
  loadKitModel,
  loadMannequin,
  type KitModel,
  type Viewport,
  type View,
} from "../desks/stage";
import { DeskShell, mount } from "./DeskShell";

const query = new URLSearchParams(location.search);
const onlyModel = query.get("model");
const asBox = query.get("box") === "1";

/** A three-quarter view from the front that takes in the whole of `bounds`. */
function framing(model: KitModel, fovDeg = 40): View {
  const min = new Vector3(...model.bounds.min);
  const max = new Vector3(...model.bounds.max);
  const centre = min.clone().add(max).multiplyScalar(0.5);
  const radius = Math.max(0.05, max.distanceTo(min) / 2);
  const distance = (radius / Math.sin((fovDeg * Math.PI) / 360)) * 1.05;
  const from = new Vector3(0.75, 0.55, 1).normalize().multiplyScalar(distance).add(centre);
  return { position: from.toArray() as View["position"], target: centre.toArray() as View["target"], fovDeg };
}

async function placed(model: KitModel): Promise<{ root: Object3D; character?: Character }> {
  if (asBox) {
    const size = new Vector3(...model.bounds.max).sub(new Vector3(...model.bounds.min));
    const box = new Mesh(new BoxGeometry(size.x, size.y, size.z), new MeshStandardMaterial({ color: "#d8b48a" }));
    box.position.set(...model.bounds.min).add(size.clone().multiplyScalar(0.5));
    return { root: box };
  }
  if (model.category === "mannequins") {
    const character = await loadMannequin(model.id);
    character.poseAt("idle", 0);
    return { root: character.root, character };
  }
  return { root: (await loadKitModel(model.id)).root };
}

function Gallery() {
  const [models, setModels] = useState<KitModel[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [thumbs, setThumbs] = useState<Record<string, string>>({});
  const [chosen, setChosen] = useState<string | null>(onlyModel);
  const viewport = useRef<Viewport | null>(null);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    loadKitManifest()
      .then((manifest) => setModels(manifest.models))
      .catch((e: unknown) => setError(String(e)));
  }, []);

  // Thumbnails, one model at a time on the same stage, with the live view's model hidden meanwhile.
  useEffect(() => {
    const view = viewport.current;
    if (!view || !ready || models.length === 0 || onlyModel) return;
    let gone = false;
    void (async () => {
      for (const model of models) {
        const { root } = await placed(model);
        if (gone) return;
        const frame = framing(model);
        const camera = new PerspectiveCamera(frame.fovDeg, 4 / 3, 0.01, 200);
        camera.position.set(...frame.position);
        camera.lookAt(...frame.target);
        view.content.visible = false;
        view.scene.add(root);
        const url = view.renderImage({ width: 240, height: 180, camera });
        view.scene.remove(root);
        view.content.visible = true;
        setThumbs((all) => ({ ...all, [model.id]: url }));
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    })();
    return () => {
      gone = true;
    };
  }, [ready, models]);

  useEffect(() => {
    if (!chosen && models.length > 0) setChosen(models[0].id);
  }, [models, chosen]);

  // The live view: the chosen model, framed, turning with the mouse.
  useEffect(() => {
    const view = viewport.current;
    const model = models.find((m) => m.id === chosen);
    if (!view || !model) return;
    let gone = false;
    let stop: (() => void) | undefined;
    const walking = {};
    void placed(model).then(({ root, character }) => {
      if (gone) return;
      const holder = new Group();
      holder.add(root);
      view.setContent(holder);
      const frame = framing(model);
      view.setView(frame);
      view.useOrbit(frame.target);
      view.lighting.setShadowArea(new Vector3(...frame.target), Math.max(2, new Vector3(...model.bounds.max).length() * 1.5));
      if (character && !onlyModel) {
        character.play("walk");
        stop = view.onFrame((dt) => character.update(dt));
        view.animate(walking, true);
      }
      view.canvas.dataset.model = model.id;
    });
    return () => {
      gone = true;
      stop?.();
      view.animate(walking, false);
    };
  }, [chosen, models, ready]);

  const byCategory = KIT_CATEGORIES.map((category) => ({ category, items: models.filter((m) => m.category === category) })).filter((g) => g.items.length > 0);
  const stage = (
    <StageView
      testId="kit-view"
      options={{ ground: false, environment: { sky: "studio", fog: 0, ambient: 0.6, sun: 0.8 } }}
      onReady={(view) => {
        viewport.current = view;
        setReady(true);
        return () => {
          viewport.current = null;
          setReady(false);
        };
      }}
    />
  );
  if (onlyModel) {
    return <div className="flex h-full">{stage}</div>;
  }
  return (
    <DeskShell heading={`模型库 · ${models.filter((m) => m.category !== "mannequins").length} 个模型与 ${models.filter((m) => m.category === "mannequins").length} 个人偶`} summary="我们生成的家具、场景与道具模型，以及带骨骼和动作的人偶。" full>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex h-72 shrink-0 border-b border-stone-800">{stage}</div>
        {error && <p className="p-3 text-red-400">{error}</p>}
        <div className="min-h-0 flex-1 overflow-y-auto p-3" data-testid="kit-tiles">
          {byCategory.map(({ category, items }) => (
            <section key={category} className="mb-3">
              <h2 className="mb-1 text-xs text-stone-400">{KIT_CATEGORY_NAMES[category]}</h2>
              <div className="flex flex-wrap gap-2">
                {items.map((model) => (
                  <button
                    key={model.id}
                    data-model={model.id}
                    onClick={() => setChosen(model.id)}
                    className={`flex w-32 flex-col items-center rounded border p-1 text-xs ${chosen === model.id ? "border-accent" : "border-stone-800"}`}
                  >
                    {thumbs[model.id] ? <img src={thumbs[model.id]} alt={model.name} className="h-24 w-32 object-contain" /> : <span className="h-24" />}
                    <span>{model.name}</span>
                    <span className="text-stone-500">{model.id}</span>
                  </button>
                ))}
              </div>
            </section>
          ))}
        </div>
      </div>
    </DeskShell>
  );
}

mount(<Gallery />);
