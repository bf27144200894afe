// The comparison proper, on every core: from the bytes of both lists to the output text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/run_control.h"
#include "common/text_encoding.h"
#include "vardix/engine/compare_run.h"

namespace vardix {

// Takes the output's bytes in order, piece by piece; a failure stops the run.
using OutputSink = std::function<rp::Failure(std::string_view bytes)>;

struct Selection {
  size_t bad_line = 0;     // the first line of the first list whose name cannot be cut, from 1; 0: none
  bool cancelled = false;  // nothing to write, or not all of it
  rp::Failure failure;     // of the sink
};

// How the work is cut up. Tests make pieces tiny to put names on their edges.
struct Pieces {
  unsigned threads = 0;  // 0: the run control's, or every core this process may use
  size_t first = 0;      // piece sizes in bytes; 0: chosen from the list's size
  size_t second = 0;
  size_t names = 0;  // names searched in one turn through the second list; 0: chosen from its size
};

// The encodings the lists are read in (see rp::SniffEncoding), their byte
// order marks taken off. The output is in the first list's, with its mark.
struct ListEncodings {
  rp::TextEncoding first = rp::TextEncoding::Cp932;
  rp::TextEncoding second = rp::TextEncoding::Cp932;
  bool first_bom = false;
};

// Keeps the entry lines of `first` whose name occurs in the second-list text
// of `second` (mode BothLists), or does not (FirstListOnly), in file order,
// and gives the output (title, kept lines, footer) to `sink`, which is called
// only once the selection is made: the output is never held whole. `second`
// is emptied once it is no longer needed. Progress goes to `control` in
// thousandths, from the calling thread.
Selection SelectLines(Mode mode, std::string_view first, std::string& second, const rp::RunControl& control,
                      const OutputSink& sink, const Pieces& pieces = {}, const ListEncodings& encodings = {});

}  // namespace vardix
