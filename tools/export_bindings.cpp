// Writes the interface's typed bindings, `ui/src/bindings.ts`, from the core's own
// descriptions of its commands and records: veltrix-export-bindings OUTPUT. The build's
// `bindings` target runs it on the source tree; the staleness test runs it into a
// temporary file. Exit code 0 when OUTPUT was replaced, 1 when the descriptions cannot
// be rendered or OUTPUT cannot be written (OUTPUT is then unchanged), 2 for faulty
// arguments.
#include <cstdio>

#include "app/boot/binding_export.hpp"
#include "app/saved_state/atomic_write.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veltrix-export-bindings OUTPUT\n");
    return 2;
  }
  namespace binding_export = veltrix_lib::ipc::binding_export;
  const binding_export::Interface described = binding_export::describe_application();
  auto rendered = binding_export::render_typescript(described);
  if (!rendered) {
    std::fprintf(stderr, "veltrix-export-bindings: %s\n", rendered.error().c_str());
    return 1;
  }
  if (auto written = veltrix_lib::saved_state::write_file_atomic(argv[1], *rendered); !written) {
    std::fprintf(stderr, "veltrix-export-bindings: %s\n", written.error().message().c_str());
    return 1;
  }
  return 0;
}
