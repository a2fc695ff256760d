// Marks the two records a module exports. On Windows the module's .def file names
// them; elsewhere everything else is hidden and a version script keeps only these.
#pragma once

#if defined(_WIN32)
#define GAUGE_EXPORT
#else
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif
