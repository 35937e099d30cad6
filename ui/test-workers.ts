import { availableParallelism } from "node:os";

// The workers of the unit suite and of the journeys: half the cores this process may run on
// (taskset counts), 2 to 8, as CTest reserves for each (tests/CMakeLists.txt).
export const halfTheCores = Math.max(2, Math.min(Math.floor(availableParallelism() / 2), 8));
