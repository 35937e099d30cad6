// Every suite's set-up: the component tests' queries wait as long as a loaded machine
// needs (the native suites and the browser journeys run beside them).
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 5_000 });
