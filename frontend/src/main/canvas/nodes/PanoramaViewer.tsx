// Looking around inside an equirectangular panorama on the desks' stage core: the picture on the inside
// of a sphere around the camera, turned by dragging, its field of view set by the wheel (or the node's
// slider), and the view as it is now taken as a picture.

import { useEffect, useRef, useState } from "react";
import { BackSide, Mesh, MeshBasicMaterial, SRGBColorSpace, SphereGeometry, TextureLoader } from "three";
import { StageView, type Viewport } from "../../../desks/stage";
import { CAPTURE_SIZE, clampFov } from "./panorama";
import { useNodeText } from "./node-texts";

interface Props {
  /** The picture's address in the page. */
  url: string;
  fov: number;
  onFov: (fov: number) => void;
  /** Receives the way to take the current view as a PNG data URL, while the view exists. */
  onCapture: (capture: (() => string) | null) => void;
}

export function PanoramaViewer({ url, fov, onFov, onCapture }: Props) {
  const t = useNodeText();
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const [failed, setFailed] = useState(false);
  const latest = useRef({ fov, onFov, onCapture });
  latest.current = { fov, onFov, onCapture };

  useEffect(() => {
    if (!viewport) return;
    let current = true;
    setFailed(false);
    new TextureLoader().load(
      url,
      (texture) => {
        if (!current) return texture.dispose();
        texture.colorSpace = SRGBColorSpace;
        const sphere = new Mesh(new SphereGeometry(50, 64, 32), new MeshBasicMaterial({ map: texture, side: BackSide, toneMapped: false }));
        // Seen from inside, the picture would read mirrored.
        sphere.scale.set(-1, 1, 1);
        viewport.setContent(sphere);
        viewport.canvas.dataset.panoramaLoaded = "true";
      },
      undefined,
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [viewport, url]);

  useEffect(() => {
    if (!viewport) return;
    viewport.camera.fov = fov;
    viewport.camera.updateProjectionMatrix();
    viewport.invalidate();
  }, [viewport, fov]);

  return (
    <div className="nodrag nowheel relative flex aspect-video w-full overflow-hidden rounded bg-black">
      <StageView
        testId="panorama-view"
        options={{ shadows: false, ground: false, view: { position: [0, 0, 0.01], target: [0, 0, 0], fovDeg: latest.current.fov } }}
        onReady={(made) => {
          const orbit = made.useOrbit([0, 0, 0]);
          // Dragging turns the view where it stands; nothing moves it from the middle of the sphere.
          orbit.enableZoom = false;
          orbit.enablePan = false;
          orbit.rotateSpeed = -0.35;
          orbit.minPolarAngle = 0.01;
          orbit.maxPolarAngle = Math.PI - 0.01;
          const onWheel = (event: WheelEvent) => {
            event.preventDefault();
            latest.current.onFov(clampFov(latest.current.fov + Math.sign(event.deltaY) * 5));
          };
          made.canvas.addEventListener("wheel", onWheel, { passive: false });
          setViewport(made);
          latest.current.onCapture(() => made.renderImage(CAPTURE_SIZE));
          return () => {
            made.canvas.removeEventListener("wheel", onWheel);
            latest.current.onCapture(null);
            setViewport(null);
          };
        }}
      />
      {failed && <span className="absolute inset-0 flex items-center justify-center text-xs text-red-400">{t("panoramaNotLoaded")}</span>}
    </div>
  );
}
