import { installHostBridge } from "../desks/host-bridge-page";
import { DeskShell, mount } from "./DeskShell";

mount(
  <DeskShell heading="墨笺故事板 · 不会画，也能开拍" summary="分镜画格、运镜预览与录制。">
    <iframe title="故事板动态预览" src="/sorn/motion-player.html" className="h-64 w-[28rem] rounded border border-stone-700" />
    <a className="rounded bg-stone-800 px-4 py-2" href="/sorn/index.html">
      返回导演台
    </a>
  </DeskShell>,
);
installHostBridge("sorn");
