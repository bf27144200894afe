#include "cli/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "common/program_folder.h"

namespace cli {

void InitMessages() {
  std::setlocale(LC_MESSAGES, "");
  const std::string beside = rp::ExecutableFolder();
  for (const std::string& dir : {beside + "locale", beside + "../share/locale"}) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
      ::bindtextdomain(kTextDomain, dir.c_str());
      break;
    }
  }
  // The catalogue is UTF-8, and so is every terminal the suite supports,
  // whatever LC_CTYPE says (it stays "C").
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  // The system's descriptions (strerror) come from glibc's own catalogue.
  ::bind_textdomain_codeset("libc", "UTF-8");
}

const char* Tr(const char* text) { return ::dgettext(kTextDomain, text); }

const char* TrN(const char* singular, const char* plural, unsigned long n) {
  return ::dngettext(kTextDomain, singular, plural, n);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace cli
