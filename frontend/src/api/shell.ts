// Commands of the application shell: readiness, exit, the recent log, the project log folder and the system
// description.

import { call } from "./calls";

export interface RuntimeSystemInfo {
  osName: string;
  osVersion: string;
  osBuild: string;
}

export const frontendReady = () => call<null>("frontend_ready");
export const exitApp = () => call<null>("exit_app");
/** The newest log text the program keeps in memory (at most 128 KiB). */
export const getRecentLogs = () => call<string>("get_recent_logs");
export const setCurrentProjectLogDir = (projectDir: string) => call<null>("set_current_project_log_dir", { projectDir });
export const clearCurrentProjectLogDir = () => call<null>("clear_current_project_log_dir", {});
export const getRuntimeSystemInfo = () => call<RuntimeSystemInfo>("get_runtime_system_info");
