// Mail addresses: the recipient list, the sender and their header forms.
// Pure functions, thread-safe. Statuses are those of notify/transport.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct Mailbox {
  std::string display;  // display name as given (may be empty, any encoding)
  std::string address;  // local@domain, printable ASCII
};

// True for local@domain in printable ASCII without spaces, brackets,
// quotes, commas or semicolons (a domain literal "[...]" is allowed).
bool IsValidAddress(std::string_view address);

// "addr", "<addr>", "Name <addr>" or "\"Name\" <addr>"; surrounding
// blanks are ignored. False when no valid address can be read.
bool ParseMailbox(std::string_view text, Mailbox* out);

// Splits at ';' and ',' and drops blank entries.
std::vector<std::string_view> SplitRecipients(std::string_view text);

// The header form of a mailbox: the address alone, or the display name
// (a quoted string when printable ASCII, else RFC 2047 words in UTF-8;
// text that is not UTF-8 is read in the ANSI code page) and "<address>".
std::string FormatMailbox(const Mailbox& mailbox);

// The sender of one mail: a text with '@' is a mailbox; any other text is a
// display name (one pair of surrounding double quotes removed) for
// `defaultAddress`. Returns QX_OK or QX_ERR_BAD_ADDRESS.
int ResolveSender(std::string_view text, std::string_view defaultAddress, Mailbox* out);

// The recipients: QX_OK, QX_ERR_NO_RECIPIENTS or QX_ERR_BAD_ADDRESS.
int ResolveRecipients(std::string_view text, std::vector<Mailbox>* out);

}  // namespace qx
