// zelctl secret: sets up this machine's key material and writes stored
// secrets in the forms the library decrypts.
//
//   zelctl secret init [--keys-from FILE]
//   zelctl secret encrypt --scheme SCHEME        (the text on standard input)
//   zelctl secret set-perserver-keys [--stdin] [--force]
//
// No secret is ever printed except the stored (encrypted) form.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <string>

#include "command.h"
#include "common/key_helper.h"
#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "common/wiped_string.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/registry.h"
#include "secret_setup.h"
#include "secret_writer.h"

namespace zelctl {
namespace {

using zel::WipedString;

// Registry key that holds the per-server keys skos and skos_s. RunSetPerServerKeys both tests for
// these values and writes them here.
constexpr const char* kDataKey = "SOFTWARE\\Quillon\\Corvane\\service\\Information\\data";
// Far more than any password or community; keeps a stray pipe from eating memory.
constexpr size_t kMaxInput = 1 << 20;

constexpr const char* kSecretUsage =
    "usage: zelctl secret init [--keys-from FILE]\n"
    "         creates the machine key (/etc/zel/machine.key) and the key settings\n"
    "         file (/etc/zel/keys.conf), mode 0600, under ZEL_ROOT; existing files\n"
    "         are kept. FILE gives some key settings (\"name = hex\" lines); the\n"
    "         others get random values, the legacy key texts their usual ones.\n"
    "       zelctl secret encrypt --scheme SCHEME\n"
    "         reads a text from standard input (one trailing newline is dropped)\n"
    "         and prints its stored form. SCHEME: crypt, cryptex, cryptex3,\n"
    "         cryptcstex, cryptng, cryptngs, protect (no prefix).\n"
    "       zelctl secret set-perserver-keys [--stdin] [--force]\n"
    "         stores the per-server keys \"skos\" and \"skos_s\" as protected values;\n"
    "         random keys, or two lines of at least 48 characters from standard\n"
    "         input. Existing keys are replaced only with --force (secrets written\n"
    "         with the old keys then no longer decrypt).\n";

// Prints the whole usage text to standard error first, then passes the message to Fail with the
// kUsage code and returns what Fail returns.
int Usage(const std::string& message) {
  fputs(kSecretUsage, stderr);
  return Fail(kUsage, message);
}

// All of standard input. False when it cannot be read or is too large.
bool ReadStdin(std::string* out) {
  // Reads in 4096-byte pieces and retries a read that a signal interrupted. The size limit is
  // checked after each append, so the input can pass kMaxInput by up to one piece before it is
  // refused; whatever was read stays in out for the caller to wipe.
  char buf[4096];
  while (true) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > kMaxInput) return false;
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return true;
}

// Drops one "\n" and then one "\r". So "abc\r\n" and "abc\n" both become "abc", while "abc\n\n"
// keeps one newline.
void DropLineEnd(std::string* s) {
  if (!s->empty() && s->back() == '\n') s->pop_back();
  if (!s->empty() && s->back() == '\r') s->pop_back();
}

const char* CreatedText(CreateResult r) {
  return r == CreateResult::kCreated ? "created" : "exists, kept";
}

// Reads the file only to get its access information. The content is wiped at once and the read
// status is not checked.
void WarnIfLoose(const std::string& path) {
  std::string content;
  zel::platform::PrivateFileInfo info;
  zel::platform::ReadPrivateFile(path, 1 << 16, &content, &info);
  zel::Wipe(content);
  if (info.looseAccess)
    fprintf(stderr, "zelctl: warning: %s can be reached by other users; "
                    "make it mode 0600, owned by root\n", path.c_str());
}

int RunInit(const Args& args) {
  zel::KeySettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    // A "--keys-from" with no file name after it falls to the else branch and is reported as an
    // unknown argument.
    if (args[i] == "--keys-from" && i + 1 < args.size()) {
      const std::string& file = args[++i];
      WipedString text;
      if (zel::platform::ReadPrivateFile(file, 1 << 16, &text.s) !=
          zel::platform::PrivateFileStatus::kOk)
        return Fail(kFailed, "cannot read " + file);
      std::string error;
      if (zel::ParseKeySettings(text.s, &settings, &error) != zel::KeySettingsStatus::kOk)
        return Fail(kFailed, file + ": " + error);
    } else {
      return Usage("unknown argument '" + args[i] + "'");
    }
  }

  std::string error;
  // The machine key is created before the key settings file, so a failure here stops before the
  // settings file is touched.
  CreateResult key = CreateMachineKey(&error);
  if (key == CreateResult::kFailed) return Fail(kFailed, error);
  printf("%s: %s\n", zel::platform::MachineKeyPath().c_str(), CreatedText(key));

  // Filling runs even when the settings file already exists. In that case the filled values go
  // unused, because CreateKeySettingsFile keeps the existing file and returns kExists.
  FillMissingKeySettings(&settings);
  CreateResult conf = CreateKeySettingsFile(settings, &error);
  if (conf == CreateResult::kFailed) return Fail(kFailed, error);
  printf("%s: %s\n", zel::KeySettingsPath().c_str(), CreatedText(conf));

  // Only kept files are checked for loose access; newly created ones were just written mode 0600.
  if (key == CreateResult::kExists) WarnIfLoose(zel::platform::MachineKeyPath());
  if (conf == CreateResult::kExists) {
    WarnIfLoose(zel::KeySettingsPath());
    zel::KeySettings existing;
    // For a kept settings file, its own entries are loaded and each KeyEntries entry it lacks is
    // named in a warning. A missing entry does not make the command fail.
    if (zel::LoadKeySettings(&existing, &error) != zel::KeySettingsStatus::kOk)
      return Fail(kFailed, error);
    for (const zel::KeyEntryInfo& e : zel::KeyEntries())
      if (!existing.Has(e.id))
        fprintf(stderr, "zelctl: warning: %s has no %s\n", zel::KeySettingsPath().c_str(),
                e.name);
  }
  return kOk;
}

int RunEncrypt(const Args& args) {
  Scheme scheme;
  // Exactly two arguments are accepted: "--scheme" and the scheme name.
  if (args.size() != 2 || args[0] != "--scheme") return Usage("encrypt needs --scheme SCHEME");
  if (!ParseScheme(args[1], &scheme)) return Usage("unknown scheme '" + args[1] + "'");
  WipedString text;
  if (!ReadStdin(&text.s)) return Fail(kFailed, "cannot read the text from standard input");
  DropLineEnd(&text.s);
  // The check runs after the line end is dropped, so a NUL anywhere in the text fails the command.
  if (text.s.find('\0') != std::string::npos)
    return Fail(kFailed, "the text holds a NUL character");
  std::string stored, error;
  if (!WriteStoredSecret(scheme, text.s, &stored, &error)) return Fail(kFailed, error);
  printf("%s\n", stored.c_str());
  return kOk;
}

int RunSetPerServerKeys(const Args& args) {
  bool fromStdin = false, force = false;
  for (const std::string& a : args) {
    if (a == "--stdin")
      fromStdin = true;
    else if (a == "--force")
      force = true;
    else
      return Usage("unknown argument '" + a + "'");
  }
  using namespace zel::platform;
  // Both names are checked before any key is made or read, so without --force nothing is written
  // when either value already exists. A query with no type or data pointer only tests whether the
  // value is present.
  for (const char* name : {"skos", "skos_s"}) {
    uint32_t size = 0;
    if (!force && RegQueryValueA(kDataKey, name, nullptr, nullptr, &size) == RegStatus::kOk)
      return Fail(kFailed, std::string("the per-server key ") + name +
                               " exists; --force replaces it (secrets written with it then "
                               "no longer decrypt)");
  }

  WipedString keys[2];
  if (fromStdin) {
    WipedString input;
    if (!ReadStdin(&input.s)) return Fail(kFailed, "cannot read the keys from standard input");
    // The input splits at its first newline and everything after it becomes the second key. For
    // "A...\nB...\n" the second key is "B..." once its line end is dropped. A third line leaves a
    // "\n" inside the second key, and the check below rejects it.
    size_t nl = input.s.find('\n');
    if (nl == std::string::npos) return Fail(kFailed, "standard input must hold two lines");
    keys[0].s = input.s.substr(0, nl);
    keys[1].s = input.s.substr(nl + 1);
    DropLineEnd(&keys[1].s);
    // Drops the "\r" of a first line that ends in CRLF.
    if (!keys[0].s.empty() && keys[0].s.back() == '\r') keys[0].s.pop_back();
    for (const WipedString& k : keys) {
      if (k.s.size() < zel::kPerServerKeyMin || k.s.find('\0') != std::string::npos ||
          k.s.find('\n') != std::string::npos)
        return Fail(kFailed, "each key must be one line of at least 48 characters");
    }
  } else {
    // Random keys are exactly the minimum length and are drawn from letters and digits.
    for (WipedString& k : keys) k.s = RandomAlnum(zel::kPerServerKeyMin);
  }

  MachineKey machineKey;
  // The machine key is loaded only after both keys are ready, and a failure here returns before
  // any value is written.
  if (LoadMachineKey(&machineKey) != DpStatus::kOk)
    return Fail(kFailed, MachineKeyPath() + ": missing or not 32 bytes (zelctl secret init)");
  const char* names[2] = {"skos", "skos_s"};
  for (size_t i = 0; i < 2; ++i) {
    std::string blob;
    // Each key is sealed with empty entropy and stored as upper-case hex in a REG_SZ whose size
    // counts the terminating NUL. The two values are written one after the other, so if writing
    // skos_s fails, skos has already been replaced.
    if (!SealProtectedBlob(keys[i].s, {}, machineKey, &blob))
      return Fail(kFailed, "cannot protect the per-server keys");
    std::string hex = zel::HexEncodeUpper(blob);
    RegStatus st = RegSetValueA(kDataKey, names[i], kRegSz, hex.c_str(),
                                static_cast<uint32_t>(hex.size() + 1));
    if (st != RegStatus::kOk)
      return Fail(kFailed, std::string("cannot store ") + names[i] + ", error " +
                               std::to_string(static_cast<int>(st)));
  }
  printf("per-server keys stored as skos and skos_s\n");
  return kOk;
}

int RunSecret(const Args& args) {
  if (args.empty()) return Usage("secret needs a subcommand");
  // rest holds the arguments after the subcommand name. A help request goes to standard output and
  // succeeds.
  Args rest(args.begin() + 1, args.end());
  if (args[0] == "--help" || args[0] == "help") {
    fputs(kSecretUsage, stdout);
    return kOk;
  }
  if (args[0] == "init") return RunInit(rest);
  if (args[0] == "encrypt") return RunEncrypt(rest);
  if (args[0] == "set-perserver-keys") return RunSetPerServerKeys(rest);
  return Usage("unknown subcommand '" + args[0] + "'");
}

// Ties the name "secret" and its one-line summary to RunSecret.
Command secret{"secret", "set up key material and write stored secrets", RunSecret};

}  // namespace
}  // namespace zelctl
