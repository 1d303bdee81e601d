// Test support for the stored-secret code: a machine root with known key
// material, an in-memory registry, a run of a program with given standard
// input, and the tool's writer built in (secret_writer_build.cc) so that
// tests can seal values in-process against the same registry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../tools/zelctl/secret_writer.h"
#include "platform/registry.h"
#include "support/test_root.h"

namespace zel::test {

// The fixed key material of the test machine.
inline constexpr std::string_view kTestCryptexKeyHex =
    "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
inline constexpr std::string_view kTestCryptexIvHex = "000102030405060708090A0B0C0D0E0F";
inline constexpr std::string_view kTestCryptcstexIvHex = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
inline constexpr std::string_view kTestInstallDateTime = "2023010100123045";
// Two per-server key texts of 48 characters (32 key, 16 IV).
inline constexpr std::string_view kTestPerServerKey = "K3yOfTheServerForNGtests01234567IvForNG012345678";
inline constexpr std::string_view kTestPerServerKeyS = "SecondKeyOfTheServerForNGStests0IvForNGS01234567";

// The text of a complete keys.conf with the values above.
std::string TestKeySettingsText();
// 32 bytes of machine key; `variant` picks another machine.
std::string TestMachineKey(int variant = 0);

// Writes a file under the root with the given mode (parents created).
void WriteRootFile(const TestRoot& root, std::string_view abs, std::string_view content,
                   unsigned mode = 0600);

// A machine root with the key settings, the machine key, an in-memory
// registry holding "InstallDateTime", and the key table loaded. Per-server
// keys are stored only by StorePerServerKeys.
class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores "skos" and "skos_s" as the tool does (protected, hexadecimal).
  void StorePerServerKeys(std::string_view key, std::string_view keyS);

  TestRoot root_;
  std::unique_ptr<platform::Registry> registry_ = platform::NewMemRegistry();
};

// DecryptStoredSecret on a copy: its result and the text left behind.
std::pair<int, std::string> Decrypt(std::string_view stored);
// The stored form written by the tool's writer; fails the test on error.
std::string Seal(zelctl::Scheme scheme, std::string_view plain);

struct ProgramRun {
  int exitCode = -1;  // -1 when it could not be started or was killed
  std::string out, err;
};
// Runs argv (argv[0] looked up in PATH unless it holds a '/') with `input`
// on standard input, in the current environment.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::string_view input = {});
// Runs the built zelctl.
ProgramRun RunZelctl(const std::vector<std::string>& args, std::string_view input = {});

}  // namespace zel::test
