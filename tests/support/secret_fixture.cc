/*
 * Prepares the stored-secret tests. SetUp builds a machine root holding key settings and a machine
 * key, installs an in-memory registry with InstallDateTime and loads the key table; TearDown
 * undoes this in reverse order. Helpers seal values with the tool's writer and decrypt stored
 * values. They also store per-server keys protected by the machine key, and run programs with
 * files standing in for standard input, output and error.
 */
#include "support/secret_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/secret_encoding.h"
#include "common/secret_key_table.h"
#include "common/stored_secret.h"
#include "platform/data_protection.h"

// Each spawned program inherits this environment.
extern char** environ;

namespace zel::test {
namespace {

constexpr const char* kDataKey = "SOFTWARE\\Quillon\\Corvane\\service\\Information\\data";

std::string HexOfText(std::string_view text) { return HexEncodeUpper(text); }

}  // namespace

std::string TestKeySettingsText() {
  // Built as std::string, so each appended '\0' is kept; writing the entropy as hexadecimal
  // carries those NULs through the text file.
  std::string entropy = std::string("Harbour5180937QX") + '\0' + "Amber9048215Stone" + '\0';
  return "# test machine\n"
         "cryptex_key = " + std::string(kTestCryptexKeyHex) + "\n" +
         "cryptex_iv = " + std::string(kTestCryptexIvHex) + "\n" +
         "cryptcstex_iv = " + std::string(kTestCryptcstexIvHex) + "\n" +
         "dpapi_entropy = " + HexOfText(entropy) + "\n" +
         "legacy_start_block = 0123456789ABCDEF\n"
         "legacy_start_value = 3412\n"
         "legacy_mixing_constant = CDAB\n"
         "legacy_key_text_16 = " + HexOfText("Harbour5180937QX") + "\n" +
         "legacy_key_text_17 = " + HexOfText("Amber9048215Stone") + "\n";
}

std::string TestMachineKey(int variant) {
  std::string key(32, '\0');
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<char>(i * 7 + 3 + variant * 101);
  return key;
}

void WriteRootFile(const TestRoot& root, std::string_view abs, std::string_view content,
                   unsigned mode) {
  root.WriteFile(abs, content);
  // ASSERT_EQ returns only from this helper; the test is still marked failed.
  ASSERT_EQ(chmod(root.Path(abs).c_str(), mode), 0);
}

void SecretTest::SetUp() {
  // The in-memory registry is installed first, because the RegSetValueA call below writes to it.
  platform::SetRegistryForTesting(registry_.get());
  WriteRootFile(root_, "/etc/zel/keys.conf", TestKeySettingsText());
  WriteRootFile(root_, "/etc/zel/machine.key", TestMachineKey());
  std::string dt(kTestInstallDateTime);
  ASSERT_EQ(platform::RegSetValueA("SOFTWARE\\Quillon\\Corvane\\DE", "InstallDateTime",
                                   platform::kRegSz, dt.c_str(),
                                   static_cast<uint32_t>(dt.size() + 1)),
            platform::RegStatus::kOk);
  // Loaded last, once the settings file, the machine key and InstallDateTime are in place.
  SecretKeyTable::Load();
}

void SecretTest::TearDown() {
  // Undoes SetUp in reverse order.
  SecretKeyTable::Unload();
  platform::SetRegistryForTesting(nullptr);
}

void SecretTest::StorePerServerKeys(std::string_view key, std::string_view keyS) {
  platform::MachineKey machineKey;
  ASSERT_EQ(platform::LoadMachineKey(&machineKey), platform::DpStatus::kOk);
  std::pair<const char*, std::string_view> values[] = {{"skos", key}, {"skos_s", keyS}};
  for (const auto& [name, text] : values) {
    std::string blob;
    // Each text is sealed with the machine key and an empty second argument, then stored under
    // kDataKey as upper-case hexadecimal REG_SZ.
    ASSERT_TRUE(zelctl::SealProtectedBlob(text, {}, machineKey, &blob));
    std::string hex = HexEncodeUpper(blob);
    ASSERT_EQ(platform::RegSetValueA(kDataKey, name, platform::kRegSz, hex.c_str(),
                                     static_cast<uint32_t>(hex.size() + 1)),
              platform::RegStatus::kOk);
  }
}

std::pair<int, std::string> Decrypt(std::string_view stored) {
  // DecryptStoredSecret takes a writable, NUL-terminated char buffer, so the view is copied and
  // terminated; the returned text runs to the first NUL left there.
  std::vector<char> buffer(stored.begin(), stored.end());
  buffer.push_back('\0');
  int r = DecryptStoredSecret(buffer.data());
  return {r, std::string(buffer.data())};
}

std::string Seal(zelctl::Scheme scheme, std::string_view plain) {
  std::string out, error;
  // EXPECT rather than ASSERT lets the test go on; the result is whatever was written, possibly
  // empty.
  EXPECT_TRUE(zelctl::WriteStoredSecret(scheme, plain, &out, &error)) << error;
  return out;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::string_view input) {
  ProgramRun run;
  char dirTemplate[] = "/tmp/zelrun.XXXXXX";
  // Without a temporary directory the result keeps exitCode -1 and empty output.
  if (mkdtemp(dirTemplate) == nullptr) return run;
  std::string dir = dirTemplate;
  std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  {
    FILE* f = fopen(in.c_str(), "wb");
    if (f != nullptr) {
      // The input file is created even when empty, so standard input always opens and reads as end
      // of file.
      if (!input.empty()) fwrite(input.data(), 1, input.size(), f);
      fclose(f);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0] unless it contains a slash. The file actions open the
  // three files as descriptors 0, 1 and 2 in the child.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  std::error_code ec;
  // Errors go into ec, so the cleanup never throws.
  std::filesystem::remove_all(dir, ec);
  return run;
}

ProgramRun RunZelctl(const std::vector<std::string>& args, std::string_view input) {
  std::vector<std::string> argv{BinDir() + "/zelctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input);
}

}  // namespace zel::test
