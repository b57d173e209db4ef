#include "update/UpdateState.h"

#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "update/AppConfig.h"

std::string g_serviceBaseUrl;
std::string g_versionNumber = "320";
std::string g_versionInfo;
int32_t g_updateAvailable = 0;
std::string g_releaseNotes;
std::string g_contactNumber;

void InitUpdateState() {
    g_serviceBaseUrl = ConfigValue("service_url", "https://update.vexopress.example/");
    g_versionNumber = "320";
    g_versionInfo = ConfigValue("pid", "320") + g_versionNumber + ConfigValue("sid", "001");
    g_updateAvailable = 0;
    g_contactNumber = ConfigValue("contact", "800000000");
}

void CheckForUpdate() {}

std::vector<std::string> UpdaterArguments() {
    return {g_versionNumber, g_versionInfo};
}

void StartUpdater() {
    GetPlatform()->Spawn(ExecutableFolder() + "AutoUpdate", UpdaterArguments());
}
