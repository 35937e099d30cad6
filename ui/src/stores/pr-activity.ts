// The pull-request activity log the activity panel shows; the pull-request snapshot
// refills it from `get_pr_log`.
import type { PrLogEntryDto } from "../bindings";
import { createActivityLogStore } from "./activity-log";

export const usePrActivityStore = createActivityLogStore<PrLogEntryDto>();
