// The calling convention of every routine the host and a module call across the
// module boundary. Both sides include this header, so they cannot disagree.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif
