// The icon of each artifact kind, the same wherever a kind is drawn: the rail, the
// search palette and the learn guide.
import { Bot, Brain, FileText, MessageSquareText, SlidersHorizontal, Sparkles, SquareTerminal, Workflow, type LucideIcon } from "lucide-react";
import type { ArtifactKindDto } from "../bindings";

export const KIND_ICONS: Record<ArtifactKindDto, LucideIcon> = {
  flow: Workflow,
  prompt: MessageSquareText,
  content: FileText,
  context: SlidersHorizontal,
  skill: Sparkles,
  command: SquareTerminal,
  agent: Bot,
  memory: Brain,
};
