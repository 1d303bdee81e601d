/*
 * Binds the shared callback cache to a zelscan.ini path and then copies every alert setting out of
 * the section kCccaSection into a CCCAAlertSettings, so binding has to come first.
 */
#include "ccca/ccca_settings.h"

#include "common/console.h"
#include "common/ini_cache.h"
#include "outbreak/alert_settings.h"

namespace zel::ccca {

void BindCallbackCache(CINICache& cache) {
  std::string path = ZelscanPath();
  // With no recorded path, the home directory text gets "zelscan.ini" appended with no separator
  // inserted; if that text is empty too, the path stays empty and is bound as is.
  if (path.empty()) {
    char home[260] = {};
    getHomeDir(home, sizeof home);
    if (home[0] != '\0') path = std::string(home) + "zelscan.ini";
  }
  cache.setINIFile(path.c_str(), 0);
}

void ReadCCCAAlertSettings(CINICache& cache, CCCAAlertSettings* s) {
  auto text = [&](const char* key, const char* def, char* buffer, size_t size) {
    // Each buffer's full size is passed down, so texts are limited by the reader to fit it.
    cache.readINIString(buffer, kCccaSection, key, def, static_cast<uint32_t>(size), 0);
  };
  text("Outbreak_Alert_SMTP_Server", "", s->SMTP_Server, sizeof s->SMTP_Server);
  s->SMTP_Port = static_cast<uint16_t>(cache.readINIInt(kCccaSection, "Outbreak_Alert_SMTP_Port", 25, 0));
  text("Outbreak_Alert_SMTP_Send_From", "Administrator", s->SMTP_Send_From, sizeof s->SMTP_Send_From);
  text("Outbreak_Alert_SMTP_Send_To", "", s->SMTP_Send_To, sizeof s->SMTP_Send_To);
  text("Outbreak_Alert_SMTP_Subject", "", s->SMTP_Subject, sizeof s->SMTP_Subject);
  text("Outbreak_Alert_SMTP_Message", "", s->SMTP_Message, sizeof s->SMTP_Message);
  s->Message_Option = cache.readINIInt(kCccaSection, "Outbreak_Message_Option", 0, 0);
  text("Outbreak_Alert_NTEvent_Message", "", s->NTEvent_Message, sizeof s->NTEvent_Message);
  text("Outbreak_Alert_SNMP_Server", "", s->SNMP_Server, sizeof s->SNMP_Server);
  text("Outbreak_Alert_SNMP_Community", "public", s->SNMP_Community, sizeof s->SNMP_Community);
  text("Outbreak_Alert_SNMP_Message", "", s->SNMP_Message, sizeof s->SNMP_Message);
}

}  // namespace zel::ccca
