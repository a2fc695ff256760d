/*
 * Hands out serials from one process-wide counter, the first call getting 1 and each later call
 * the next number.
 */
#include "bitmap.h"

#include <atomic>

uint64_t new_image_serial()
{
    static std::atomic<uint64_t> next{1};
    // The atomic add gives each caller its own number even across threads; relaxed order suffices,
    // since nothing else is synchronised through it.
    return next.fetch_add(1, std::memory_order_relaxed);
}
