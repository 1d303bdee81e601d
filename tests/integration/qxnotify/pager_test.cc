// Pager messages through libqxnotify.so to the pseudo-terminal modem
// simulator.
#include <gtest/gtest.h>

#include "notify/transport.h"
#include "support/modem_sim.h"
#include "support/test_root.h"

namespace {

using zel::test::ModemSim;

class PagerTest : public ::testing::Test {
 protected:
  // Each test starts from a transport.conf with the pager timeouts at 500 and 800 ms and
  // diagnostics on; the cases where the simulated modem stays silent rely on these timeouts to
  // end.
  void SetUp() override {
    root_.WriteFile("/etc/zel/transport.conf",
                    "pager_step_timeout_ms = 500\npager_send_timeout_ms = 800\ndiagnostics = 1\n");
  }
  zel::test::TestRoot root_;
};

TEST_F(PagerTest, DeliveredInGsmText) {
  // The simulator number matches the last argument of PagerNotify; the expected commands set the
  // modem up step by step before the single AT+CMGS, with the number quoted as given and the text
  // sent unchanged, newline included.
  ModemSim modem(3);
  ASSERT_EQ(PagerNotify("+491701234567", "Virus outbreak: 12 hosts\n[see console]", 5, 3), 1);
  EXPECT_EQ(modem.Commands(),
            (std::vector<std::string>{"AT", "ATE0", "AT+CMGF=1", "AT+CSCS=\"IRA\"",
                                      "AT+CSMP=17,167,0,0", "AT+CMGS=\"+491701234567\""}));
  EXPECT_EQ(modem.Texts(), (std::vector<std::string>{"Virus outbreak: 12 hosts\n[see console]"}));
}

TEST_F(PagerTest, LongTextIsCutAt160) {
  ModemSim modem(0);
  std::string text(300, 'a');
  // Three hundred characters give one text of exactly 160, so the message is truncated and never
  // split into several texts.
  ASSERT_EQ(PagerNotify("5551234", text.c_str(), 1, 0), 1);
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(modem.Texts()[0], std::string(160, 'a'));
}

TEST_F(PagerTest, NonGsmTextGoesAsUcs2) {
  ModemSim modem(1);
  // A text that is not plain GSM text switches the character set to UCS2 and the last CSMP field
  // to 8; the number is hex-encoded as well, four digits per character, so "+4912" becomes 002B
  // 0034 0039 0031 0032, and the twelve text digits are three UTF-16 units.
  ASSERT_EQ(PagerNotify("+4912", "\xC3\xA9t\xC3\xA9", 1, 1), 1);
  auto commands = modem.Commands();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[3], "AT+CSCS=\"UCS2\"");
  EXPECT_EQ(commands[4], "AT+CSMP=17,167,0,8");
  EXPECT_EQ(commands[5], "AT+CMGS=\"002B0034003900310032\"");
  EXPECT_EQ(modem.Texts(), (std::vector<std::string>{"00E9007400E9"}));
}

TEST_F(PagerTest, RetrySucceedsOnTheSecondAttempt) {
  // failFirst=1 makes the first attempt fail; the modem then sees the whole text a second time, so
  // a retry resends from the start and the call still returns 1.
  ModemSim modem(2, ModemSim::Mode::kNormal, /*failFirst=*/1);
  ASSERT_EQ(PagerNotify("12345", "retry me", 5, 2), 1);
  EXPECT_EQ(modem.Texts(), (std::vector<std::string>{"retry me", "retry me"}));
}

TEST_F(PagerTest, FailuresReturnZero) {
  struct Case {
    ModemSim::Mode mode;
    int32_t attempts;
    size_t texts;  // texts the modem saw
  } cases[] = {
      {ModemSim::Mode::kErrorOnSend, 2, 2},
      {ModemSim::Mode::kErrorOnCmgs, 2, 0},
      {ModemSim::Mode::kSilentOnSend, 2, 2},
      {ModemSim::Mode::kSilent, 1, 0},
  };
  // The texts count shows where each mode fails: an error or silence after the text costs one text
  // per attempt, two here, while an error on AT+CMGS or a silent modem stops before any text.
  for (const Case& c : cases) {
    ModemSim modem(4, c.mode);
    EXPECT_EQ(PagerNotify("12345", "x", c.attempts, 4), 0) << int(c.mode);
    EXPECT_EQ(modem.Texts().size(), c.texts) << int(c.mode);
  }
}

TEST_F(PagerTest, BadNumbersNeverReachTheModem) {
  ModemSim modem(5);
  // Empty, quoted with a carriage return, containing a semicolon, a bare plus, letters and null
  // are all refused before the device is used, so not even the first AT is recorded.
  const char* numbers[] = {"", "12\"\rATD999;", "12;34", "+", "abc", nullptr};
  for (const char* number : numbers)
    EXPECT_EQ(PagerNotify(number, "x", 1, 5), 0) << (number ? number : "(null)");
  EXPECT_TRUE(modem.Commands().empty());
}

TEST_F(PagerTest, NoDeviceAndNullMessage) {
  // No simulator exists for device 9, so delivery fails with 0; a null message then goes out as
  // one empty text.
  EXPECT_EQ(PagerNotify("12345", "x", 5, 9), 0);
  ModemSim modem(6);
  EXPECT_EQ(PagerNotify("12345", nullptr, 0, 6), 1);  // attempts below 1 mean one
  EXPECT_EQ(modem.Texts(), (std::vector<std::string>{""}));
}

}  // namespace
