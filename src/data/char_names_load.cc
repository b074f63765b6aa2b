#include "data/char_names.h"
#include "registry/state.h"

namespace qirva {

// Kept apart from the generated char_names.cc, which holds data only.
void build_char_names() {
  // The generated table is sorted by code point, so each entry goes at the
  // end of the map: the hint makes that a constant-time insertion instead
  // of a search from the root, which every run would pay. (A wrong hint
  // would only cost the search.)
  for (int i = 0; i < char_name_count; ++i) {
    char_names.insert_or_assign(char_names.end(), char_name_code_points[i],
                                char_name_text + char_name_offsets[i]);
  }
}

}  // namespace qirva
