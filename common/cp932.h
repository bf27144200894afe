// Code page 932 (Windows Shift_JIS) to and from UTF-8, on ICU's windows-31j tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rp {

// Decodes code page 932 bytes into UTF-8. Undecodable bytes never stop a
// caller: each becomes U+FFFD. Bytes 0x00-0x7F decode as ASCII (0x5C is "\").
std::string DecodeCp932(std::string_view bytes);
void AppendDecodedCp932(std::string& out, std::string_view bytes);
// The same for one piece of a longer text: a lead byte at the very end is
// left undecoded, as its trail byte may begin the next piece. Returns the
// bytes decoded (all, or all but that last one).
size_t AppendDecodedCp932Piece(std::string& out, std::string_view bytes);

// Whether the two bytes are one character of the code page.
bool IsMappedCp932Pair(unsigned char lead, unsigned char trail);

// Encodes UTF-8 text into code page 932. A character the code page cannot
// represent becomes "?" (one per character); so does each invalid UTF-8 byte.
// Characters that Linux input methods give in their JIS form are written as
// their code page 932 counterparts, as the Windows conversion does.
std::string EncodeCp932(std::string_view utf8);
void AppendEncodedCp932(std::string& out, std::string_view utf8);

// True when the bytes hold no NUL and come back unchanged through decoding
// and encoding: writing their text again gives the same bytes.
bool IsCleanCp932(std::string_view bytes);

// The text of bytes stored in one of the suite's own files. Linux users edit
// those in UTF-8: bytes that are not clean code page 932 but are valid UTF-8
// are taken as UTF-8, all others decoded as code page 932.
std::string DecodeStoredText(std::string_view bytes);

}  // namespace rp
