import { DeskShell, mount } from "./DeskShell";

const embedded = new URLSearchParams(location.search).has("embedded");

mount(<DeskShell heading="塔思 · 姿势台" summary={embedded ? "在主程序中编辑姿势。" : "人体姿势编辑。"} />);
