import { DeskShell, mount } from "./DeskShell";

mount(<DeskShell heading="3D导演台 Demo" summary="可摆姿势的角色、道具与场景预设、机位面板与参考视频导出。" />);
