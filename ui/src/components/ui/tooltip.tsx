import type { ReactNode } from "react";
import * as TooltipPrimitive from "@radix-ui/react-tooltip";

// A tooltip that opens without delay unless the view sets one.
export function Tooltip({
  content,
  children,
  side = "bottom",
  delay = 0,
  className = "",
}: {
  content: ReactNode;
  children: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
  delay?: number;
  className?: string;
}) {
  return (
    <TooltipPrimitive.Root delayDuration={delay}>
      <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
      <TooltipPrimitive.Portal>
        <TooltipPrimitive.Content side={side} sideOffset={6} className={`vlx-tooltip ${className}`}>
          {content}
        </TooltipPrimitive.Content>
      </TooltipPrimitive.Portal>
    </TooltipPrimitive.Root>
  );
}

export const TooltipProvider = TooltipPrimitive.Provider;
