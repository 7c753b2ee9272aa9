import { installHostBridge } from "../desks/host-bridge-page";
import { DeskShell, mount } from "./DeskShell";

mount(
  <DeskShell heading="墨笺导演台" summary="划拉几笔，镜头有了。">
    <a className="rounded bg-accent px-4 py-2 text-white" href="/sorn/storyboard/index.html">
      故事板
    </a>
  </DeskShell>,
);
installHostBridge("sorn");
