import { PoseEditor } from "../desks/pose-studio/PoseEditor";
import { DeskShell, mount } from "./DeskShell";

// Inside the main application the page is framed with `embedded`, which brings its apply and cancel.
const embedded = new URLSearchParams(location.search).has("embedded");

mount(
  <DeskShell heading="塔思 · 姿势台" summary={embedded ? "在主程序中编辑姿势。" : "人体姿势编辑。"} full>
    <PoseEditor embedded={embedded} />
  </DeskShell>,
);
