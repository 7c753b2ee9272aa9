// What the canvas's own controls and its screen-reader notes say, in the user's language (the canvas
// library's defaults are English only).

import type { AriaLabelConfig } from "@xyflow/react";
import type { Language } from "../shell/settings";

const directions: Record<string, string> = { up: "上", down: "下", left: "左", right: "右" };

export const FLOW_LABELS: Record<Language, Partial<AriaLabelConfig>> = {
  zh: {
    "node.a11yDescription.default": "按 Enter 或空格选中节点，按 Delete 删除，按 Esc 取消。",
    "node.a11yDescription.keyboardDisabled": "按 Enter 或空格选中节点，再用方向键移动；按 Delete 删除，按 Esc 取消。",
    "node.a11yDescription.ariaLiveMessage": ({ direction, x, y }) =>
      `选中的节点已向${directions[direction] ?? direction}移动，新位置 x: ${x}，y: ${y}`,
    "edge.a11yDescription.default": "按 Enter 或空格选中连线，按 Delete 删除，按 Esc 取消。",
    "controls.ariaLabel": "画布控制",
    "controls.zoomIn.ariaLabel": "放大",
    "controls.zoomOut.ariaLabel": "缩小",
    "controls.fitView.ariaLabel": "适应画布",
    "controls.interactive.ariaLabel": "锁定或解锁画布",
    "minimap.ariaLabel": "小地图",
    "handle.ariaLabel": "连接点",
  },
  // The library's own English texts.
  en: {},
};
