// What the ComfyUI mirror panel shows of the relay's answers to its test, its GPU release and its channel
// configuration. Their shapes are the relay's own: the settings are read as the relay's figures are
// (relay-figures), under the user's labels, and never as the reply itself: what the signed request carried
// (its challenge, nonce, device and signature), keys and identifiers are not shown. Settings whose names
// the page does not know are counted, not printed.

import type { Language } from "../shell/settings";
import { figuresOf, type Row } from "../account/relay-figures";
import { payloadOf } from "../account/relay-replies";

export interface MirrorReplyView {
  rows: Row[];
  /** How many settings the page cannot name. */
  unread: number;
}

/** The settings a mirror reply carries, under the user's labels. */
export function mirrorReplyView(reply: unknown, language: Language): MirrorReplyView {
  const { known, unknown } = figuresOf(payloadOf(reply), language);
  return { rows: known, unread: unknown.length };
}
