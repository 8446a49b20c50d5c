// BitCast: the bits of one trivially copyable value as another type of the
// same size, as std::bit_cast does. Written out because the standard library
// of the browser build (Emscripten 3.1.6) lacks std::bit_cast.
#pragma once

#include <cstring>
#include <type_traits>

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) inline To BitCast(const From& from) {
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}
