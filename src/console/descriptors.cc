/*
 * Forwards the reservation to the platform layer, which does the work.
 */
#include "console/descriptors.h"

#include "platform/platform.h"

namespace qirva {

void reserve_standard_descriptors() {
  platform::reserve_standard_descriptors();
}

}  // namespace qirva
