#include "store/log_kinds.h"

namespace zel::dbsvc {
namespace {

constexpr FieldKind T = FieldKind::kText;
constexpr FieldKind N = FieldKind::kNumber;
constexpr FieldKind W = FieldKind::kTime;

const LogSpec kVirus{LogKind::kVirus, "virus", "virus_log",
                     {{"computer", T},      // 1 computer name
                      {"domain", T},        // 2 name shown before the computer name
                      {"scan_type", N},     // 3 0 manual, 1 real-time, 2 scheduled, 3 scan now, 4 other
                      {"agent_guid", T},    // 4 the client's id
                      {"log_time", W},      // 5 detection time
                      {"virus_name", T},    // 6
                      {"file_name", T},     // 7
                      {"detail", T},        // 8 shown in parentheses after the path
                      {"folder", T},        // 9
                      {"infection_source", T},  // 10 where the file came from
                      {"action1", N},       // 11 first action
                      {"action2", N},       // 12 second action
                      {"result_flags", N},  // 13 1 first action done, 2 second done, 4 restart
                      {"log_guid", T}}};    // 14 the log's id

const LogSpec kSpyware{LogKind::kSpyware, "spyware", "spyware_log",
                       {{"log_time", W},        // 1 detection time
                        {"computer", T},        // 2
                        {"spyware_name", T},    // 3
                        {"scan_type", N},       // 4
                        {"action_result", N},   // 5
                        {"category", T},        // 6 kind of grayware
                        {"domain", T},          // 7 name shown before the computer name
                        {"agent_guid", T},      // 8
                        {"object_path", T},     // 9 file, registry key or process
                        {"object_type", N},     // 10
                        {"user_name", T},       // 11
                        {"risk_level", N},      // 12
                        {"engine_version", T},  // 13
                        {"pattern_version", T}, // 14
                        {"client_ip", T},       // 15
                        {"second_action", N},   // 16
                        {"log_guid", T}}};      // 17

const LogSpec kCcca{LogKind::kCcca, "ccca", "ccca_log",
                    {{"log_guid", T},          // 1
                     {"log_time", W},          // 2
                     {"computer", T},          // 3
                     {"domain", T},            // 4
                     {"client_ip", T},         // 5
                     {"callback_address", T},  // 6 the C&C server contacted
                     {"process_path", T},      // 7 the process that called out
                     {"callback_type", N},     // 8 with 13 and 14: the type label
                     {"risk_level", N},        // 9 2 low, 3 high
                     {"direction", N},         // 10
                     {"description", T},       // 11
                     {"action", N},            // 12 1 logged, 2 blocked, 3 ...
                     {"log_source", N},        // 13
                     {"sub_type", N}}};        // 14

}  // namespace

const LogSpec& SpecOf(LogKind kind) {
  switch (kind) {
    case LogKind::kVirus: return kVirus;
    case LogKind::kSpyware: return kSpyware;
    case LogKind::kCcca: break;
  }
  return kCcca;
}

const std::vector<const LogSpec*>& AllSpecs() {
  static const std::vector<const LogSpec*> all{&kVirus, &kSpyware, &kCcca};
  return all;
}

const LogSpec* SpecByName(std::string_view name) {
  for (const LogSpec* spec : AllSpecs())
    if (name == spec->name) return spec;
  return nullptr;
}

}  // namespace zel::dbsvc
