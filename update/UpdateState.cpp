/*
 * Holds the process-wide result of the update check and runs the check. InitUpdateState must come
 * first: it fills the settings, including those of the HTTP client, from one read of the file.
 * CheckForUpdate then builds a signed request, fetches the reply and writes back what it learned,
 * usually on the thread owned by UpdateCheckThread. Nothing here is locked; joining that thread is
 * what makes the results readable elsewhere.
 */
#include "update/UpdateState.h"

#include <system_error>

#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "update/AppConfig.h"
#include "update/ClientIdentity.h"
#include "update/HttpGet.h"
#include "update/UpdateAnswer.h"
#include "update/UpdateRequest.h"

std::string g_serviceBaseUrl;
std::string g_versionNumber = "320";
std::string g_versionInfo;
int32_t g_updateAvailable = 0;
std::string g_releaseNotes;
std::string g_contactNumber;

namespace {

bool s_checkEnabled = true;
std::string s_signKey;
std::string s_updater;

}  // namespace

void InitUpdateState() {
    std::string ini = ReadConfigFile();
    g_serviceBaseUrl = SettingValue(ini, "service_url", "https://update.vexopress.example/");
    // The request path is appended directly to this address, so the slash must be there.
    if (g_serviceBaseUrl.empty() || g_serviceBaseUrl.back() != '/') g_serviceBaseUrl += '/';
    g_versionNumber = "320";
    // Needs g_versionNumber, which is therefore set just before.
    g_versionInfo = VersionInfoFromIni(ini, g_versionNumber);
    g_updateAvailable = 0;
    g_releaseNotes.clear();
    g_contactNumber = SettingValue(ini, "contact", "800000000");

    g_httpCaFile = SettingValue(ini, "ca_file", "");
    // Only "1" turns tracing on, whereas the check below stays on for every value but "0".
    g_httpDebug = SettingValue(ini, "http_debug", "0") == "1";
    s_checkEnabled = SettingValue(ini, "update_check", "1") != "0";
    s_signKey = SettingValue(ini, "sign_key", "");
    s_updater = SettingValue(ini, "updater", "vexopress-updater");
}

void CheckForUpdate() {
    if (!s_checkEnabled) return;
    UpdateClientValues client;
    // Comes before the machine value, which uses it as the hash key when there is no machine id.
    client.install = InstallValue(g_appDataFolder);
    client.machineId = MachineValue(ReadMachineId(), client.install);
    client.nonce = NewNonce();
    std::string url = BuildUpdateRequestUrl(g_serviceBaseUrl, client, g_versionInfo, s_signKey);

    std::string response;
    // Only the over-long reply is told apart: its first megabyte may still parse.
    if (HttpGet(url, response) == CURLE_WRITE_ERROR) return;

    // Starting from the current values means that fields the answer does not touch are written
    // back unchanged. An empty response, as after a failed connection, does not parse and so
    // changes nothing.
    UpdateFindings findings{g_updateAvailable, g_releaseNotes, g_contactNumber};
    ApplyUpdateAnswer(response, g_versionNumber, findings);
    g_updateAvailable = findings.updateAvailable;
    g_releaseNotes = findings.releaseNotes;
    g_contactNumber = findings.contactNumber;
}

void UpdateCheckThread::Start() {
    // Assigning to a std::thread that is still joinable would terminate the program, so a second
    // Start before Wait does nothing.
    if (!s_checkEnabled || m_thread.joinable()) return;
    try {
        m_thread = std::thread(CheckForUpdate);
    } catch (const std::system_error&) {
        CheckForUpdate();  // no thread to spare: check on this one
    }
}

void UpdateCheckThread::Wait() {
    // After a join the thread is no longer joinable, so Wait may be called again, as the
    // destructor does.
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> UpdaterArguments() {
    return {g_versionNumber, g_versionInfo};
}

std::string UpdaterPath() {
    if (!s_updater.empty() && s_updater[0] == '/') return s_updater;
    // The folder and the name are joined without a separator, so ExecutableFolder must supply the
    // final '/'.
    return ExecutableFolder() + s_updater;
}

void StartUpdater() {
    GetPlatform()->Spawn(UpdaterPath(), UpdaterArguments());
}
