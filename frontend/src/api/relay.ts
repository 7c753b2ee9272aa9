// Commands of the relay connection: the brand, the relay's address and the signed-in session.

import { call } from "./calls";
import { hasGlobalApi } from "./page-api";

export interface SessionInfo {
  user_id: string;
  session_id: string;
  expires_at: string;
}

/** Where a page outside the desktop container finds a relay: one started locally for development. */
export const DEVELOPMENT_RELAY_URL = "http://127.0.0.1:8787";

export const getBrandId = () => call<string>("get_brand_id");
export async function getRelayServerUrl(): Promise<string> {
  if (!hasGlobalApi()) return DEVELOPMENT_RELAY_URL;
  return call<string>("get_relay_server_url");
}
export const getSessionInfo = () => call<SessionInfo | null>("get_session_info");
export const login = (username: string, password: string) => call<SessionInfo>("login", { username, password });
export const logout = () => call<null>("logout");
