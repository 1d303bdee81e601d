/*
 * Backs TestInstallation and lists resource ids for the tests. For its lifetime, TestInstallation
 * swaps the process registry for an in-memory one and keeps Local_Path under one fixed key.
 */
#include "support/console_support.h"

#include <filesystem>

#include "platform/codepage.h"

namespace zel::test {
namespace {

constexpr char kInformationKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";

}  // namespace

TestInstallation::TestInstallation(const TestRoot& root)
    : registry_(platform::NewMemRegistry()), home_(root.Path("/opt/zel/")) {
  std::filesystem::create_directories(home_);
  // Registered before SetLocalPath writes; the destructor unregisters it before registry_ is
  // freed, so the process never holds a dangling registry.
  platform::SetRegistryForTesting(registry_.get());
  SetLocalPath(home_.c_str());
}

TestInstallation::~TestInstallation() { platform::SetRegistryForTesting(nullptr); }

void TestInstallation::SetLocalPath(const char* value) {
  if (value == nullptr) {
    registry_->DeleteValue(kInformationKey, "Local_Path");
    return;
  }
  std::u16string wide;
  // The UTF-8 path is widened to UTF-16 because the value is stored as a REG_SZ string.
  platform::ToWide(platform::kCodePageUtf8, value, &wide);
  registry_->SetValue(kInformationKey, "Local_Path", platform::RegValue::String(wide));
}

std::vector<int> UsedResourceIds() {
  std::vector<int> ids = {3023, 6599};
  // Both ends are inclusive: range(5091, 5095) adds five ids.
  auto range = [&ids](int first, int last) {
    for (int id = first; id <= last; ++id) ids.push_back(id);
  };
  range(5091, 5095);
  range(6000, 6003);
  range(6020, 6030);
  range(6490, 6494);
  range(6510, 6530);
  range(7101, 7108);
  range(11975, 11995);
  return ids;
}

}  // namespace zel::test
