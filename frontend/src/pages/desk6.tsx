import { useEffect, useState } from "react";
import { errorText, hasGlobalApi, listen } from "../api/page-api";
import { DeskShell, mount } from "./DeskShell";

interface Scene {
  sceneId: string;
  sceneName?: string;
}

function sceneFromUrl(): Scene | null {
  const query = new URLSearchParams(location.search);
  const sceneId = query.get("openSceneId");
  return sceneId ? { sceneId, sceneName: query.get("openSceneName") ?? undefined } : null;
}

function MasterDesk() {
  const [scene, setScene] = useState<Scene | null>(sceneFromUrl);
  useEffect(() => {
    if (!hasGlobalApi()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<Scene>("desk6://open-scene", (payload) => setScene(payload))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("failed to listen for scenes to open:", errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return (
    <DeskShell heading="总导演台" summary="舞台与场景、演员走位、时间线上的运镜与批量导出。">
      {scene && (
        <p data-testid="open-scene">
          {scene.sceneName ?? scene.sceneId}
        </p>
      )}
    </DeskShell>
  );
}

mount(<MasterDesk />);
