#include "common/icu_library.h"

#include <errno.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <cstdio>

#include "common/loaded_library.h"

// ICU's names carry its major version ("ucasemap_open_72"), as its headers
// spell them.
#define RP_ICU_TEXT2(x) #x
#define RP_ICU_TEXT(x) RP_ICU_TEXT2(x)

namespace rp {
namespace {

const IcuLibrary* Load() {
  void* handle = dlopen("libicuuc.so." RP_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static IcuLibrary lib;
  const bool all = ResolveCall(handle, RP_ICU_TEXT(ucasemap_open), lib.casemap_open) &&
                   ResolveCall(handle, RP_ICU_TEXT(ucasemap_close), lib.casemap_close) &&
                   ResolveCall(handle, RP_ICU_TEXT(ucasemap_utf8FoldCase), lib.casemap_utf8_fold_case) &&
                   ResolveCall(handle, RP_ICU_TEXT(unorm2_getNFKCCasefoldInstance), lib.nfkc_casefold_instance) &&
                   ResolveCall(handle, RP_ICU_TEXT(unorm2_normalize), lib.normalize) &&
                   ResolveCall(handle, RP_ICU_TEXT(u_strFromUTF8WithSub), lib.from_utf8) &&
                   ResolveCall(handle, RP_ICU_TEXT(u_strToUTF8WithSub), lib.to_utf8);
  // The library stays loaded for the run: its calls may be in use on any thread.
  return all ? &lib : nullptr;
}

}  // namespace

const IcuLibrary* LoadIcuLibrary() {
  static const IcuLibrary* const lib = [] {
    const IcuLibrary* loaded = Load();
    // ICU decides the order of every list and the folding of every name: a
    // program without it stops as the loader stops one linked to a missing
    // library, rather than sort or match differently unseen.
    if (!loaded) {
      const char* why = dlerror();
      std::fprintf(stderr, "%s: error while loading shared libraries: %s\n", program_invocation_short_name,
                   why ? why : "libicuuc.so." RP_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM) ": a call is missing");
      _exit(127);
    }
    return loaded;
  }();
  return lib;
}

}  // namespace rp
