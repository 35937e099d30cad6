// The actions menu of a card. Rename and Delete open the artifact wizards; the composer
// and the revert dialog are offered only once their views have lent their openers here.
// With nothing to offer the button is not shown.
import { useState } from "react";
import { MoreHorizontal } from "lucide-react";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useDirtyStore } from "../../stores/dirty";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Popover } from "../../components/ui/popover";
import type { BadgeState } from "../../components/badges/pr-badge";
import { useWizardRequestStore } from "../../stores/wizard-requests";

type Opener = ((id: ArtifactIdDto) => void) | null;

export const artifactActionOpeners: { createPr: Opener; revert: Opener } = {
  createPr: null,
  revert: null,
};

interface MenuProps {
  id: ArtifactIdDto;
  badge: BadgeState;
  allowRename?: boolean;
  allowRevert?: boolean;
  allowDelete?: boolean;
  // A memory main still holds as CLAUDE.md: its revert is a note instead.
  legacyMemory?: boolean;
}

interface Item {
  label: TextKey;
  // Null for a note, which is text and no action.
  open: ((id: ArtifactIdDto) => void) | null;
  destructive?: boolean;
}

// A card offers its revert while it has local changes or is in one of the user's pull
// requests.
export function useRevertAllowed(id: ArtifactIdDto): boolean {
  const key = artifactKey(id);
  const dirty = useDirtyStore((state) => state.dirty.has(key));
  const publishable = usePublishableStore((state) => key in state.publishable);
  const inPr = usePrRuntimeStore((state) => (state.fileStates[key]?.pendingPr ?? null) !== null);
  return dirty || publishable || inPr;
}

export function menuItems({ id, badge, allowRename = true, allowRevert = false, allowDelete = true, legacyMemory = false }: MenuProps): Item[] {
  const { createPr, revert } = artifactActionOpeners;
  const { requestRename: rename, requestDelete: remove } = useWizardRequestStore.getState();
  const items: Item[] = [];
  if (createPr && badge.kind === "dirty") items.push({ label: "chrome.menuCreatePr", open: createPr });
  if (allowRename && id.kind !== "memory") items.push({ label: "chrome.menuRename", open: rename });
  if (revert && allowRevert) items.push(legacyMemory ? { label: "pr.revertLegacyMemory", open: null } : { label: "chrome.menuRevertToMain", open: revert });
  if (allowDelete) items.push({ label: "chrome.menuDelete", open: remove, destructive: true });
  return items;
}

export function ArtifactActionsMenu(props: MenuProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const items = menuItems(props);
  if (items.length === 0) return null;
  return (
    <span onClick={(event) => event.stopPropagation()}>
      <Popover
        open={open}
        onOpenChange={setOpen}
        align="end"
        trigger={
          <button type="button" className="vlx-button vlx-card-menu" data-variant="ghost" data-size="icon-xs" aria-label={t("chrome.artifactActions")}>
            <MoreHorizontal aria-hidden="true" />
          </button>
        }
      >
        <div role="menu" className="vlx-menu">
          {items.map((item) =>
            item.open === null ? (
              <p key={item.label} className="vlx-menu-note">
                {t(item.label)}
              </p>
            ) : (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              data-destructive={item.destructive || undefined}
              onClick={() => {
                setOpen(false);
                item.open?.(props.id);
              }}
            >
              {t(item.label)}
            </button>
            ),
          )}
        </div>
      </Popover>
    </span>
  );
}
