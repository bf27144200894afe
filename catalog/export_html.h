// The one-file HTML page of a catalogue: its data laid out for the page's script, which draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/export_writer.h"

namespace catalog {

std::unique_ptr<ExportWriter> MakeHtmlWriter(const ExportOptions& options, ExportSink sink);

// The page's numbers as the script reads them: each number in groups of five
// bits, lowest first, one base64 digit a group with 32 added where more follow.
void AppendVarint(std::string& out, uint64_t value);

}  // namespace catalog
