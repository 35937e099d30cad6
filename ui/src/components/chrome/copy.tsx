// Copying to the system clipboard with its toast, and the button that does it.
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { Check, Copy } from "lucide-react";
import { toast } from "sonner";
import { currentLanguage } from "../../catalogue/language-store";
import { translate, translatePlural } from "../../catalogue/translate";
import { errorText } from "../../ipc/results";

export interface CopyOptions {
  message?: string;
  description?: string;
  sticky?: boolean;
  errorMessage?: string;
}

export async function copyToClipboard(text: string, options: CopyOptions = {}): Promise<boolean> {
  const language = currentLanguage();
  const duration = options.sticky ? Infinity : undefined;
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    const message = options.errorMessage ?? translate(language, "common.couldNotCopy", { error: errorText(error) ?? "" });
    toast.error(message, { description: options.description, duration });
    return false;
  }
  toast.success(options.message ?? translatePlural(language, "common.copiedChars", [...text].length), {
    description: options.description,
    duration,
  });
  return true;
}

const CHECK_MS = 1200;

export interface CopyButtonProps {
  text: string;
  label: string;
  icon?: ReactNode;
  variant?: "default" | "outline" | "secondary" | "ghost";
  size?: "xs" | "sm" | "icon-xs" | "icon-sm" | "icon";
  disabled?: boolean;
  title?: string;
  copy?: CopyOptions;
}

// Disabled while there is nothing to copy; a check mark for a moment after a copy. The
// click stays with the button, never reaching the row or card that holds it.
export function CopyButton({ text, label, icon, variant = "ghost", size = "icon-sm", disabled = false, title, copy }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), CHECK_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const onClick = async (event: MouseEvent) => {
    event.stopPropagation();
    if (await copyToClipboard(text, copy)) setCopied(true);
  };
  return (
    <button
      type="button"
      className="vlx-button"
      data-variant={variant}
      data-size={size}
      aria-label={label}
      title={title ?? label}
      disabled={disabled || text === ""}
      onClick={onClick}
    >
      {copied ? <Check aria-hidden="true" /> : (icon ?? <Copy aria-hidden="true" />)}
    </button>
  );
}
