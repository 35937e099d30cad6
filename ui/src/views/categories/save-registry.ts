// Writing the categories registry under its hash guard, for the picker and the manager.
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, type CategoryEntryDto } from "../../bindings";
import { currentLanguage } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";

// Sends the whole list; after any answer the registry and its status are read again. A
// thrown failure rejects and invalidates nothing.
export async function saveRegistry(client: QueryClient, entries: CategoryEntryDto[], expectedHash: string | null) {
  const outcome = await unwrapResult(commands.saveCategoriesRegistry(entries, expectedHash));
  void client.invalidateQueries({ queryKey: queryKeys.categories() });
  void client.invalidateQueries({ queryKey: queryKeys.registryStatus() });
  return outcome;
}

// The form's save: true once written, else the failure as an error toast.
export async function saveRegistryOrToast(client: QueryClient, entries: CategoryEntryDto[], expectedHash: string | null): Promise<boolean> {
  const t = translatorFor(currentLanguage());
  try {
    const outcome = await saveRegistry(client, entries, expectedHash);
    if (outcome.status === "saved") return true;
    toast.error(outcome.status === "disk_conflict" ? t("categories.saveConflict") : outcome.message);
  } catch (error) {
    toast.error(t("categories.saveError", { error: errorText(error) ?? "" }));
  }
  return false;
}
