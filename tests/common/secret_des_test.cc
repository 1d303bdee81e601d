// DES block decryption against published known-answer vectors (FIPS 46-3
// worked example, NIST SP 800-17 tables), in the standard bit order and in
// the legacy LSB-first order; and the legacy key derivation.
#include <gtest/gtest.h>

#include "common/des.h"
#include "common/key_settings.h"
#include "common/legacy_crypt.h"
#include "common/secret_encoding.h"

namespace zel {
namespace {

DesBlock Block(std::string_view hex) {
  std::string bytes;
  EXPECT_TRUE(HexDecodeStrict(hex, &bytes));
  DesBlock b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return b;
}

std::string Hex(const DesBlock& b) {
  return HexEncodeUpper(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

DesBlock Reversed(const DesBlock& b) {
  DesBlock r;
  for (size_t i = 0; i < 8; ++i) r[i] = ReverseBits(b[i]);
  return r;
}

struct Kat {
  const char* key;
  const char* plain;
  const char* cipher;
};

constexpr Kat kKats[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},  // the textbook example
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},  // SP 800-17 variable text
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // variable key
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},  // permutation
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},  // substitution
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
};

TEST(SecretDes, StandardKnownAnswers) {
  for (const Kat& k : kKats)
    EXPECT_EQ(Hex(DesDecryptBlock(Block(k.key), Block(k.cipher))), k.plain) << k.key;
}

TEST(SecretDes, ParityBitsOfTheKeyAreIgnored) {
  DesBlock key = Block("133457799BBCDFF1");
  for (uint8_t& b : key) b ^= 1;  // flip every parity bit
  EXPECT_EQ(Hex(DesDecryptBlock(key, Block("85E813540F0AB405"))), "0123456789ABCDEF");
}

// The legacy order numbers the bits from the least significant end: the
// same vectors hold with every byte of key, input and output bit-reversed.
TEST(SecretDes, LsbFirstKnownAnswers) {
  for (const Kat& k : kKats) {
    DesBlock out =
        DesDecryptBlockLsbFirst(Reversed(Block(k.key)), Reversed(Block(k.cipher)));
    EXPECT_EQ(Hex(Reversed(out)), k.plain) << k.key;
  }
  // And a vector written out in that order, as a stored token holds it.
  EXPECT_EQ(Hex(DesDecryptBlockLsbFirst(Block("C82CEA9ED93DFB8F"), Block("A117C82AF0502DA0"))),
            "80C4A2E691D5B3F7");
}

TEST(SecretDes, ReverseBits) {
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0x13), 0xC8);
  EXPECT_EQ(ReverseBits(0xF0), 0x0F);
}

// Expected keys worked out independently of this code. The second case
// puts a character above 0x7F into the 16-character text: it counts as a
// negative (sign-extended) value and so hides the other text's character.
TEST(SecretDes, LegacyKeyDerivation) {
  struct Case {
    std::string_view text16, text17;
    const char* key;
  } cases[] = {
      {"Harbour5180937QX", "Amber9048215Stone", "B0DBE7909495C0D6"},
      {"\xE9t", "A", "116545672046CDEF"},
      {"ab", "\xFF", "99654567BE46CDEF"},
      {"", "", "0123456789ABCDEF"},  // no characters: the start block itself
  };
  for (const Case& c : cases) {
    KeySettings s;
    s.Set(KeyId::kLegacyStartBlock, HexDecodeLenient("0123456789ABCDEF"));
    s.Set(KeyId::kLegacyStartValue, HexDecodeLenient("3412"));
    s.Set(KeyId::kLegacyMixingConstant, HexDecodeLenient("CDAB"));
    s.Set(KeyId::kLegacyKeyText16, std::string(c.text16));
    s.Set(KeyId::kLegacyKeyText17, std::string(c.text17));
    DesBlock key;
    ASSERT_TRUE(BuildLegacyDesKey(s, &key));
    EXPECT_EQ(Hex(key), c.key) << c.text16;
  }
  KeySettings incomplete;
  DesBlock key;
  EXPECT_FALSE(BuildLegacyDesKey(incomplete, &key));
}

}  // namespace
}  // namespace zel
