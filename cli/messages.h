// pelorin-cli's own texts in the user's language, through gettext; the texts of lists and settings are not among them.
#pragma once

#include <string>

namespace cli {

inline constexpr char kTextDomain[] = "pelorin-cli";

// Binds the catalogue (beside the program in the build tree and a portable
// install, under share/locale otherwise) and takes the messages' language
// from the environment as gettext does (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
// Only LC_MESSAGES is set: what the engines write never depends on the locale.
void InitMessages();

// `text` in the user's language; `text` itself without a catalogue.
const char* Tr(const char* text);

// The form of `singular`/`plural` for `n` in the user's language ("1 file", "2 files").
const char* TrN(const char* singular, const char* plural, unsigned long n);

// Marks a text for translation where it is declared; Tr() translates it where it is shown.
constexpr const char* N_(const char* text) { return text; }

// printf for std::string: Format(Tr("cannot read %s"), path).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cli
