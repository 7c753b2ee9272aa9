import { DeskShell, brandParam, mount } from "./DeskShell";

const brand = brandParam();
const heading = brand ? `${brand} · 预演导演台` : "3D 预演导演台";
document.title = heading;

mount(<DeskShell heading={heading} summary="家具与道具、机位关键帧、高斯泼溅场景与手机机位。" />);
