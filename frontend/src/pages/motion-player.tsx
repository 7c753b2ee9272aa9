import { DeskShell, mount } from "./DeskShell";

mount(<DeskShell heading="故事板动态预览" summary="运镜预览。" />);
