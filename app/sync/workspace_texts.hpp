#pragma once
// The mounted workspace's texts as a cycle's held texts: a source the cycle reads whose
// bytes equal the workspace's text of that file is kept as that text, so the two share
// one buffer rather than the cycle holding a second copy of the data folder.
#include "app/lib/app.hpp"
#include "app/sync/source_reads.hpp"

namespace veltrix_lib::sync::workspace_texts {

// Asks the mounted workspace under its mutex, once per run of reads, for the sources at
// its own root: a skill's SKILL.md, a command, an agent or a memory; nothing for another
// root, a skill's other files, or while the calling thread holds a lock the workspace
// mutex may not be taken under. None when no workspace is placed.
scan::HeldTexts mounted(lib::App& app);

}  // namespace veltrix_lib::sync::workspace_texts
