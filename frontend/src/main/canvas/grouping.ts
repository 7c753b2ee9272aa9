// Groups on the canvas: a node dropped inside a group becomes its child (its position then counts from
// the group's corner, so the group moves it along), a child dragged out leaves it, and a group that is
// dissolved lets its children go where they are. Parents always come before their children in the list,
// as the canvas needs.

export interface GroupedNode {
  id: string;
  type?: string;
  position: { x: number; y: number };
  parentId?: string;
  extent?: unknown;
  width?: number | null;
  height?: number | null;
  measured?: { width?: number; height?: number };
  data: Record<string, unknown>;
}

export const GROUP_TYPE = "groupNode";
export const GROUP_DEFAULT_SIZE = { width: 480, height: 320 };

const sizeOf = (node: GroupedNode) => ({
  width: node.measured?.width ?? node.width ?? (node.type === GROUP_TYPE ? GROUP_DEFAULT_SIZE.width : 0),
  height: node.measured?.height ?? node.height ?? (node.type === GROUP_TYPE ? GROUP_DEFAULT_SIZE.height : 0),
});

/** Where a node lies on the canvas: its position plus those of the groups it sits in. */
export function absolutePosition(node: GroupedNode, byId: Map<string, GroupedNode>): { x: number; y: number } {
  let { x, y } = node.position;
  const seen = new Set([node.id]);
  for (let parent = node.parentId ? byId.get(node.parentId) : undefined; parent && !seen.has(parent.id); parent = parent.parentId ? byId.get(parent.parentId) : undefined) {
    seen.add(parent.id);
    x += parent.position.x;
    y += parent.position.y;
  }
  return { x, y };
}

/** The nodes with every parent before its children (otherwise in the same order). */
export function parentsFirst<N extends GroupedNode>(nodes: N[]): N[] {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const placed = new Set<string>();
  const out: N[] = [];
  const visit = (node: N, trail: Set<string>) => {
    if (placed.has(node.id) || trail.has(node.id)) return;
    trail.add(node.id);
    const parent = node.parentId ? byId.get(node.parentId) : undefined;
    if (parent) visit(parent, trail);
    placed.add(node.id);
    out.push(node);
  };
  for (const node of nodes) visit(node, new Set());
  return out;
}

/** The group, if any, whose area holds the centre of `node` (the innermost, not the node itself or its own children). */
function groupAt<N extends GroupedNode>(node: N, nodes: N[], byId: Map<string, GroupedNode>): N | null {
  const at = absolutePosition(node, byId);
  const size = sizeOf(node);
  const centre = { x: at.x + size.width / 2, y: at.y + size.height / 2 };
  const inside = nodes.filter((group) => {
    if (group.type !== GROUP_TYPE || group.id === node.id) return false;
    // A group never goes into one of its own descendants.
    for (let up: GroupedNode | undefined = group; up; up = up.parentId ? byId.get(up.parentId) : undefined) if (up.id === node.id) return false;
    const corner = absolutePosition(group, byId);
    const area = sizeOf(group);
    return centre.x >= corner.x && centre.x <= corner.x + area.width && centre.y >= corner.y && centre.y <= corner.y + area.height;
  });
  // The innermost: the one with the smallest area.
  return inside.sort((a, b) => sizeOf(a).width * sizeOf(a).height - sizeOf(b).width * sizeOf(b).height)[0] ?? null;
}

/**
 * The nodes after `nodeId` was dropped: inside a group it becomes (or stays) that group's child, outside
 * every group it stands alone; null when nothing changes.
 */
export function afterDrop<N extends GroupedNode>(nodes: N[], nodeId: string): N[] | null {
  const byId = new Map<string, GroupedNode>(nodes.map((node) => [node.id, node]));
  const node = nodes.find((each) => each.id === nodeId);
  if (!node) return null;
  const group = groupAt(node, nodes, byId);
  if ((group?.id ?? undefined) === node.parentId) return null;
  const at = absolutePosition(node, byId);
  let moved: N;
  if (group) {
    const corner = absolutePosition(group, byId);
    moved = { ...node, parentId: group.id, position: { x: at.x - corner.x, y: at.y - corner.y } };
  } else {
    const { parentId: _parent, extent: _extent, ...rest } = node;
    moved = { ...rest, position: at } as N;
  }
  return parentsFirst(nodes.map((each) => (each.id === nodeId ? moved : each)));
}

/** The nodes without the group `groupId`, its children left where they are on the canvas. */
export function dissolveGroup<N extends GroupedNode>(nodes: N[], groupId: string): N[] {
  const byId = new Map<string, GroupedNode>(nodes.map((node) => [node.id, node]));
  const group = byId.get(groupId);
  if (!group) return nodes;
  return nodes
    .filter((node) => node.id !== groupId)
    .map((node) => {
      if (node.parentId !== groupId) return node;
      const at = absolutePosition(node, byId);
      const corner = absolutePosition(group, byId);
      const { extent: _extent, ...rest } = node;
      // A child of a nested group goes up to the group's own parent.
      return group.parentId
        ? ({ ...rest, parentId: group.parentId, position: { x: at.x - corner.x + group.position.x, y: at.y - corner.y + group.position.y } } as N)
        : ({ ...omitParent(rest), position: at } as N);
    });
}

function omitParent<T extends { parentId?: string }>(node: T): Omit<T, "parentId"> {
  const { parentId: _parent, ...rest } = node;
  return rest;
}
