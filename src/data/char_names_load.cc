#include "data/char_names.h"
#include "registry/state.h"

namespace qirva {

// Kept apart from the generated char_names.cc, which holds data only.
void build_char_names() {
  for (int i = 0; i < char_name_count; ++i) {
    char_names[char_name_code_points[i]] =
        char_name_text + char_name_offsets[i];
  }
}

}  // namespace qirva
