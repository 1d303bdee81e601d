// Recipient lists, sender forms and the header form of addresses.
#include "mail_address.h"

#include <gtest/gtest.h>

#include "notify/transport.h"
#include "support/transport_check.h"

namespace qx {
namespace {

// The text splits at ";" and "," and each piece is trimmed of blanks. Pieces that are empty after
// trimming are dropped, and a display name stays with its address.
TEST(MailAddress, SplitRecipientsSkipsBlanks) {
  struct Case {
    const char* in;
    std::vector<std::string_view> out;
  } cases[] = {
      {"", {}},
      {" ; , ;", {}},
      {"a@x", {"a@x"}},
      {"a@x;b@y", {"a@x", "b@y"}},
      {" a@x , ;; b@y ;", {"a@x", "b@y"}},
      {"Ann <a@x>, \"B\" <b@y>", {"Ann <a@x>", "\"B\" <b@y>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRecipients(c.in), c.out) << c.in;
}

// Accepted forms are a bare address, an address in angle brackets with blanks around, a display
// name before brackets, a quoted name whose comma survives and whose quotes are removed, and a
// bracketed domain literal. Refused are an empty local or domain part, a blank or quote in the
// local part, an unmatched bracket, and bytes above ASCII.
TEST(MailAddress, ParseMailbox) {
  struct Case {
    const char* in;
    bool ok;
    const char* display;
    const char* address;
  } cases[] = {
      {"a@example.com", true, "", "a@example.com"},
      {"  <a@example.com> ", true, "", "a@example.com"},
      {"Ann Lee <a@example.com>", true, "Ann Lee", "a@example.com"},
      {"\"Lee, Ann\" <a@example.com>", true, "Lee, Ann", "a@example.com"},
      {"root@[127.0.0.1]", true, "", "root@[127.0.0.1]"},
      {"a@", false, "", ""},
      {"@example.com", false, "", ""},
      {"a b@example.com", false, "", ""},
      {"a@example.com>", false, "", ""},
      {"Ann <a@example.com", false, "", ""},
      {"a\"@example.com", false, "", ""},
      {"\xC3\xA9@example.com", false, "", ""},
  };
  for (const Case& c : cases) {
    Mailbox m;
    ASSERT_EQ(ParseMailbox(c.in, &m), c.ok) << c.in;
    // For a refused input the Mailbox fields are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(m.display, c.display) << c.in;
    EXPECT_EQ(m.address, c.address) << c.in;
  }
}

TEST(MailAddress, ResolveSender) {
  Mailbox m;
  // A first argument that is only a quoted name becomes the display name, paired with the default
  // address.
  ASSERT_EQ(ResolveSender("\"Virus Alert\"", "zel@host.example", &m), QX_OK);
  EXPECT_EQ(m.display, "Virus Alert");
  EXPECT_EQ(m.address, "zel@host.example");
  // An empty first argument leaves the default address without a name, so FormatMailbox prints it
  // bare.
  ASSERT_EQ(ResolveSender("", "zel@host.example", &m), QX_OK);
  EXPECT_EQ(FormatMailbox(m), "zel@host.example");
  // A full mailbox as the first argument replaces the default address.
  ASSERT_EQ(ResolveSender("Admin <admin@example.com>", "zel@host.example", &m), QX_OK);
  EXPECT_EQ(m.address, "admin@example.com");
  // A broken mailbox fails. So does a name alone when the default address is itself not valid.
  EXPECT_EQ(ResolveSender("broken@", "zel@host.example", &m), QX_ERR_BAD_ADDRESS);
  EXPECT_EQ(ResolveSender("Name only", "not an address", &m), QX_ERR_BAD_ADDRESS);
}

TEST(MailAddress, ResolveRecipients) {
  std::vector<Mailbox> list;
  // A list of separators alone has no recipients, and one bad entry fails the whole list. Empty
  // pieces are skipped, so "a@x;; B <b@y>," still gives two mailboxes in order.
  EXPECT_EQ(ResolveRecipients(" ;, ", &list), QX_ERR_NO_RECIPIENTS);
  EXPECT_EQ(ResolveRecipients("a@x; not-an-address", &list), QX_ERR_BAD_ADDRESS);
  ASSERT_EQ(ResolveRecipients("a@x;; B <b@y>,", &list), QX_OK);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].address, "b@y");
}

TEST(MailAddress, FormatMailboxQuotesOrEncodesTheName) {
  EXPECT_EQ(FormatMailbox({"", "a@x"}), "a@x");
  // An ASCII name is quoted, with a backslash added before each quote and each backslash inside
  // it.
  EXPECT_EQ(FormatMailbox({"Ann \"the\" \\Admin", "a@x"}), "\"Ann \\\"the\\\" \\\\Admin\" <a@x>");
  // A non-ASCII name becomes encoded words followed by " <a@x>", which are the last six
  // characters.
  std::string encoded = FormatMailbox({"S\xC3\xA9" "curit\xC3\xA9", "a@x"});
  EXPECT_EQ(encoded.substr(encoded.size() - 6), " <a@x>");
  EXPECT_EQ(zel::test::DecodeEncodedWords(encoded.substr(0, encoded.size() - 6)),
            "S\xC3\xA9" "curit\xC3\xA9");
}

}  // namespace
}  // namespace qx
