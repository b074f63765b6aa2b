#ifndef QIRVA_DATA_SUBSTITUTIONS_H_
#define QIRVA_DATA_SUBSTITUTIONS_H_

#include <cstdint>

namespace qirva {

// One mode s text: what an encoder writes for code_point when its coding has
// no byte for it.
struct Substitution {
  std::int32_t code_point;
  const char* text;
};

inline constexpr int substitution_count = 164;

// Ascending by code point, no code point twice.
extern const Substitution substitution_table[substitution_count];

// Sets substitutions[code point] to its text for every entry, in table order.
// The driver calls it in mode s only.
void build_substitutions();

}  // namespace qirva

#endif  // QIRVA_DATA_SUBSTITUTIONS_H_
