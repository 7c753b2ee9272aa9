// The Jimeng chain's commands, as the chain, the panel and the canvas nodes call them.

import {
  jimengConfirm,
  jimengNodeCreate,
  jimengNodeUpscale,
  jimengOperationGet,
  jimengOperationWait,
  jimengQuote,
  jimengResourceDownload,
  jimengRun,
  jimengSubmitLedger,
} from "../../api/jimeng";
import type { JimengBackend } from "./chain";

export const jimengBackend: JimengBackend = {
  nodeCreate: jimengNodeCreate,
  quote: jimengQuote,
  ledger: jimengSubmitLedger,
  confirm: jimengConfirm,
  run: jimengRun,
  wait: jimengOperationWait,
  status: jimengOperationGet,
  download: jimengResourceDownload,
  upscale: jimengNodeUpscale,
};
