/*
 * Checks and parses the address texts of one mail and writes mailboxes back out in header form.
 * ResolveRecipients splits the list with SplitRecipients and runs each entry through ParseMailbox.
 * ParseMailbox trims blanks, takes the address from the last '<' and checks it with
 * IsValidAddress. ResolveSender parses a text holding '@' the same way; any other text becomes the
 * display name for the default address. FormatMailbox quotes a printable display name and hands
 * any other name to EncodedWordsUtf8.
 */
#include "mail_address.h"

#include "mime_codec.h"
#include "notify/transport.h"
#include "text.h"

namespace qx {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view StripQuotes(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Only printable ASCII from 0x21 to 0x7E passes, minus the specials below; space, control and
// 8-bit bytes fail.
bool IsAtomChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '<': case '>': case '(': case ')': case '[': case ']':
    case '\\': case ',': case ';': case ':': case '"': case '@':
      return false;
    default:
      return true;
  }
}

}  // namespace

bool IsValidAddress(std::string_view address) {
  size_t at = address.find('@');
  // Refuses an empty local part (at 0), no '@', or nothing after it. The first '@' is taken, so
  // "a@b@c" leaves "b@c" as the domain, which fails on '@'.
  if (at == 0 || at == std::string_view::npos || at + 1 >= address.size()) return false;
  std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  if (address.size() > 254 || local.size() > 64) return false;
  for (unsigned char c : local)
    if (!IsAtomChar(c)) return false;
  // A domain literal loses its brackets, so "[]" leaves an empty domain and is refused. ':' is
  // accepted anywhere in the domain, which lets an IPv6 literal such as [::1] through.
  if (domain.front() == '[' && domain.back() == ']') domain = domain.substr(1, domain.size() - 2);
  if (domain.empty()) return false;
  for (unsigned char c : domain)
    if (!IsAtomChar(c) && c != ':') return false;
  return true;
}

bool ParseMailbox(std::string_view text, Mailbox* out) {
  text = TrimBlanks(text);
  Mailbox m;
  size_t open = text.rfind('<');
  if (open != std::string_view::npos) {
    if (text.back() != '>') return false;
    m.address = std::string(text.substr(open + 1, text.size() - open - 2));
    m.display = std::string(StripQuotes(TrimBlanks(text.substr(0, open))));
  } else {
    m.address = std::string(text);
  }
  // On failure *out is left as it was.
  if (!IsValidAddress(m.address)) return false;
  *out = std::move(m);
  return true;
}

std::vector<std::string_view> SplitRecipients(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    size_t sep = text.find_first_of(";,");
    std::string_view entry = TrimBlanks(text.substr(0, sep));
    if (!entry.empty()) out.push_back(entry);
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  return out;
}

std::string FormatMailbox(const Mailbox& m) {
  if (m.display.empty()) return m.address;
  std::string name;
  bool printable = true;
  for (unsigned char c : m.display)
    if (c < 0x20 || c >= 0x7F) printable = false;
  if (printable) {
    name.push_back('"');
    for (char c : m.display) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    name += '"';
  } else {
    name = EncodedWordsUtf8(IsValidUtf8(m.display) ? m.display : AnsiToUtf8(m.display));
  }
  name.append(" <").append(m.address).append(">");
  return name;
}

int ResolveSender(std::string_view text, std::string_view defaultAddress, Mailbox* out) {
  text = TrimBlanks(text);
  // Any '@' makes the text a mailbox, and the default address is then neither checked nor used.
  if (text.find('@') != std::string_view::npos)
    return ParseMailbox(text, out) ? QX_OK : QX_ERR_BAD_ADDRESS;
  if (!IsValidAddress(defaultAddress)) return QX_ERR_BAD_ADDRESS;
  out->address = std::string(defaultAddress);
  // Given ` "Ops" `, the trim at 225 gives `"Ops"`, StripQuotes gives `Ops`, and the final trim
  // removes blanks that were inside the quotes.
  out->display = std::string(TrimBlanks(StripQuotes(text)));
  return QX_OK;
}

int ResolveRecipients(std::string_view text, std::vector<Mailbox>* out) {
  std::vector<Mailbox> list;
  for (std::string_view entry : SplitRecipients(text)) {
    Mailbox m;
    if (!ParseMailbox(entry, &m)) return QX_ERR_BAD_ADDRESS;
    list.push_back(std::move(m));
  }
  // One bad entry fails the whole list before this check; a text of blanks and separators alone
  // gives no recipients. *out changes only on success.
  if (list.empty()) return QX_ERR_NO_RECIPIENTS;
  *out = std::move(list);
  return QX_OK;
}

}  // namespace qx
