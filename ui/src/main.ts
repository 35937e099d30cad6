import "./styles.css";
import { invoke } from "./shell";

// The first native call of the page: the repository-context token, shown under the splash.
const TOKEN = /^[a-f0-9-]{36}\/\d+$/;

async function showContext(): Promise<void> {
  const output = document.getElementById("vlx-context-token");
  if (!output) return;
  try {
    const token = await invoke<string>("repository_context");
    output.textContent = typeof token === "string" && TOKEN.test(token) ? token : "";
  } catch (error) {
    console.warn("repository_context failed", error);
  }
}

void showContext();
