#pragma once
// What the update check learned at start-up, read by the start-up offer, the main window's
// update button, the menu's "检查更新" and the contact-chat link.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern std::string g_serviceBaseUrl;  // update service base address, ends with '/'
extern std::string g_versionNumber;   // "320": this program's version in compact form
extern std::string g_versionInfo;     // pid + version + sid; second updater argument
extern int32_t g_updateAvailable;     // 1 when a newer version was published
extern std::string g_releaseNotes;    // release notes prepared for display
extern std::string g_contactNumber;   // contact-chat number

// Fills the values above and the update settings from config.ini and the environment
// (called before start-up): service_url, contact, ca_file, http_debug, update_check,
// sign_key, updater.
void InitUpdateState();

// Asks the update service whether a newer version exists and applies its answer to the
// values above; does nothing when the update_check setting is 0. Blocks for at most the HTTP
// client's time limits. A reply larger than the client's bound is not read.
void CheckForUpdate();

// Runs CheckForUpdate on a thread of its own, so that connecting overlaps the rest of
// start-up. Between Start() and Wait() nothing may read the values above, nor change the
// environment (libcurl and OpenSSL read it on the check's thread).
class UpdateCheckThread {
public:
    ~UpdateCheckThread() { Wait(); }
    void Start();
    // Returns once the check has finished; afterwards its values are readable.
    void Wait();

private:
    std::thread m_thread;
};

// The updater's two arguments: the version number and the version-information string.
std::vector<std::string> UpdaterArguments();

// The updater program: the updater setting (default "vexopress-updater"), a file name in the
// executable's folder or an absolute path.
std::string UpdaterPath();

// Starts the updater with those arguments, without waiting; the program ends right after.
// A missing updater is not reported.
void StartUpdater();
