// A library loaded when it is first needed (dlopen) rather than at start:
// its calls are looked up by name into pointers of their declared types.
#pragma once

#include <dlfcn.h>

namespace rp {

// `f` set to the call `name` of the library `handle`; false when it lacks it.
template <typename F>
bool ResolveCall(void* handle, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  return f != nullptr;
}

}  // namespace rp
