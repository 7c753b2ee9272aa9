import { DeskShell, brandParam, mount } from "./DeskShell";

const DESCRIPTIVE_TITLE = "导演取景器";
const brand = brandParam();
const heading = brand ? `${brand} ${DESCRIPTIVE_TITLE}` : DESCRIPTIVE_TITLE;
const logo = brand ? Array.from(brand)[0] : "AI";

mount(<DeskShell heading={heading} logo={logo} summary="方块世界取景：搭建场景、自由机位、截图与录制。" />);
