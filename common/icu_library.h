// ICU's calls that the programs make, loaded the first time a text that is
// not ASCII is folded: a command that folds none (a search for an ASCII word,
// --version) never maps ICU, whose loading cost a short command more than its
// own work.
#pragma once

#include <unicode/ucasemap.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace rp {

struct IcuLibrary {
  decltype(&::ucasemap_open) casemap_open;
  decltype(&::ucasemap_close) casemap_close;
  decltype(&::ucasemap_utf8FoldCase) casemap_utf8_fold_case;
  decltype(&::unorm2_getNFKCCasefoldInstance) nfkc_casefold_instance;
  decltype(&::unorm2_normalize) normalize;
  decltype(&::u_strFromUTF8WithSub) from_utf8;
  decltype(&::u_strToUTF8WithSub) to_utf8;
};

// The library of the ICU this program was built with, loaded once for the
// whole run; a program that cannot load it stops with the loader's message
// and exit status 127, as one linked to a missing library would.
const IcuLibrary* LoadIcuLibrary();

}  // namespace rp
