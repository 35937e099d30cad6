import { Plus } from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useWizardRequestStore } from "../../stores/wizard-requests";

// "New": the new-document wizard at the type choice, or at the details of `kind`.
export function NewButton({ kind = null, size = "sm" }: { kind?: ArtifactKindDto | null; size?: "sm" | "default" }) {
  const t = useTranslator();
  return (
    <button type="button" className="vlx-button" data-size={size === "sm" ? "sm" : undefined} onClick={() => useWizardRequestStore.getState().openNewDocument(kind)}>
      <Plus aria-hidden="true" />
      {t("sidebar.newButton")}
    </button>
  );
}
