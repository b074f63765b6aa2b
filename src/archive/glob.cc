#include "archive/glob.h"

#include <cctype>
#include <cstring>
#include <string>

namespace qirva::archive {

namespace {

// The longest name of a class that is read as one.
constexpr std::size_t longest_class_name = 256;

// Whether the class of that name holds the byte: 1, 0, or -1 when there is
// no class of that name. The C locale's classes: ASCII only.
int in_class(const std::string& name, unsigned char c) {
  struct Class {
    const char* name;
    int (*test)(int);
  };
  static constexpr Class classes[] = {
      {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
      {"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
      {"lower", islower}, {"print", isprint}, {"punct", ispunct},
      {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
  };
  for (const Class& k : classes) {
    if (name == k.name)
      return k.test(c) != 0 ? 1 : 0;
  }
  return -1;
}

// What a bracket expression gives for one byte.
enum class Bracket {
  matched,
  unmatched,
  fails,    // ill-formed: the whole pattern matches nothing
  literal,  // no "]" closes it: the "[" stands for itself
};

// How a symbol "[.c.]" reads.
enum class Symbol {
  byte,       // one byte
  long_name,  // a name longer than one byte, which the C locale has not
  unclosed,   // no ".]" ends it
};

// Reads the symbol of "[.c.]" at p (on its "."): its byte into *c, and p
// after it.
Symbol collating_symbol(const char*& p, unsigned char* c) {
  const char* start = p;
  std::size_t length = 0;
  for (;;) {
    const char k = *++p;
    if (k == '.' && p[1] == ']') {
      p += 2;
      break;
    }
    if (k == '\0')
      return Symbol::unclosed;
    ++length;
  }
  if (length != 1)
    return Symbol::long_name;
  *c = static_cast<unsigned char>(start[1]);
  return Symbol::byte;
}

// Matches byte fn against the bracket expression that starts at p (after
// its "["); *end is set after its "]". Once the byte matched, the rest is
// only read over: a class of no name there fails nothing.
Bracket bracket(const char* p, unsigned char fn, const char** end) {
  const bool negated = *p == '!' || *p == '^';
  if (negated)
    ++p;
  bool hit = false;
  auto c = static_cast<unsigned char>(*p++);
  for (;;) {
    bool element = true;  // c is a byte of the set, maybe a range's start
    if (c == '\\') {
      if (*p == '\0')
        return Bracket::fails;
      c = static_cast<unsigned char>(*p++);
    } else if (c == '[' && *p == ':') {
      const char* start = p;
      std::string name;
      bool is_name = true;
      for (;;) {
        if (name.size() == longest_class_name)
          return Bracket::fails;
        const char k = *++p;
        if (k == ':' && p[1] == ']') {
          p += 2;
          break;
        }
        // Not a name of a class: the "[" is a byte of the set.
        if (k < 'a' || k >= 'z') {
          is_name = false;
          break;
        }
        name += k;
      }
      if (!is_name) {
        p = start;
      } else {
        const int in = in_class(name, fn);
        if (in < 0 && !hit)
          return Bracket::fails;
        hit = hit || in == 1;
        element = false;
      }
    } else if (c == '[' && *p == '=') {
      // "[=c=]": in the C locale, the one byte c. Ill-formed, its "[" is a
      // byte of the set, or once the byte matched, the pattern fails.
      if (p[1] != '\0' && p[2] == '=' && p[3] == ']') {
        hit = hit || static_cast<unsigned char>(p[1]) == fn;
        p += 4;
        element = false;
      } else if (hit) {
        return Bracket::fails;
      }
    } else if (c == '[' && *p == '.') {
      const Symbol symbol = collating_symbol(p, &c);
      if (symbol == Symbol::unclosed || (symbol == Symbol::long_name && !hit))
        return Bracket::fails;
      element = symbol == Symbol::byte;
    } else if (c == '\0') {
      return Bracket::literal;
    }
    if (element) {
      const unsigned char first = c;
      c = static_cast<unsigned char>(*p++);
      if (c == '-' && *p != ']') {
        auto last = static_cast<unsigned char>(*p++);
        if (last == '\\')
          last = static_cast<unsigned char>(*p++);
        if (last == '\0')
          return Bracket::fails;
        if (last == '[' && *p == '.') {
          const Symbol symbol = collating_symbol(p, &last);
          if (symbol == Symbol::unclosed ||
              (symbol == Symbol::long_name && !hit))
            return Bracket::fails;
        }
        hit = hit || (first <= fn && fn <= last);
        c = static_cast<unsigned char>(*p++);
      } else {
        hit = hit || first == fn;
      }
    } else {
      c = static_cast<unsigned char>(*p++);
    }
    if (c == ']')
      break;
  }
  *end = p;
  return hit != negated ? Bracket::matched : Bracket::unmatched;
}

}  // namespace

bool glob_matches(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  // The last "*" read, and the byte of the name it took up to: a mismatch
  // after it lets the "*" take one byte more.
  const char* star = nullptr;
  const char* star_name = nullptr;
  for (;;) {
    bool ok = false;
    const char* next = p + 1;
    if (*p == '*') {
      star = ++p;
      star_name = n;
      continue;
    }
    if (*p == '\0') {
      if (*n == '\0')
        return true;
    } else if (*n != '\0') {
      const auto fn = static_cast<unsigned char>(*n);
      if (*p == '?') {
        ok = true;
      } else if (*p == '\\') {
        if (p[1] == '\0')
          return false;
        ok = static_cast<unsigned char>(p[1]) == fn;
        next = p + 2;
      } else if (*p == '[') {
        switch (bracket(p + 1, fn, &next)) {
          case Bracket::matched:
            ok = true;
            break;
          case Bracket::unmatched:
          case Bracket::fails:
            break;
          case Bracket::literal:
            ok = fn == '[';
            next = p + 1;
            break;
        }
      } else {
        ok = static_cast<unsigned char>(*p) == fn;
      }
    }
    if (ok) {
      p = next;
      ++n;
      continue;
    }
    if (star == nullptr || *star_name == '\0')
      return false;
    p = star;
    n = ++star_name;
  }
}

}  // namespace qirva::archive
