// Built only by the layering test, in a target that links one layer of the application
// library: it includes the one header the target names.
#include VELTRIX_PROBE_HEADER
