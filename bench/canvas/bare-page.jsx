// The bare React Flow page the main canvas is measured beside: as many default nodes in the same grid,
// each showing one picture of the same size, and nothing else. The pictures' addresses come in the
// page's query (?images=URL-of-a-JSON-list).
import { createRoot } from "react-dom/client";
import { ReactFlow } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { gridPosition } from "./grid.mjs";

const images = await (await fetch(new URLSearchParams(location.search).get("images"))).json();
const nodes = images.map((src, i) => ({
  id: `node-${i}`,
  position: gridPosition(i),
  data: { label: <img src={src} alt="" style={{ width: "100%", display: "block" }} /> },
  style: { width: 280 },
}));

createRoot(document.getElementById("root")).render(
  <div style={{ width: "100vw", height: "100vh" }} data-testid="canvas">
    <ReactFlow nodes={nodes} defaultViewport={{ x: 0, y: 0, zoom: 0.5 }} colorMode="dark" />
  </div>,
);
