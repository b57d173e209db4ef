/*
 * Makes the strings that identify an installation, a machine and a single request. The
 * installation value is read back from disk, or drawn from the same random generator as the nonces
 * and then stored. The machine value is a keyed hash, so callers obtain the installation value
 * first to have a fallback key when no machine id can be read.
 */
#include "update/ClientIdentity.h"

#include <glib.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

// Identifies this program in the machine hash; never changes, or every machine value would.
constexpr char kApplicationId[] = "vexopress-update-4f1c2a7e-6b3d-4e59-9a80-d2c1b7e35f06";

// Upper-case digits are refused too, so a stored value that is damaged or was edited to another
// form is replaced by a new one.
bool IsHexValue(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string WithoutSpace(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace

std::string NewNonce() {
    std::random_device source;  // the kernel's random source on Linux
    static const char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (int i = 0; i < 4; ++i) {
        // Each 32-bit word yields eight digits, lowest four bits first, so a word ending in 0x2F
        // adds "f2" first; four words make 32 digits.
        unsigned word = source();
        for (int j = 0; j < 8; ++j, word >>= 4) nonce += kHex[word & 0xF];
    }
    return nonce;
}

std::string InstallValue(const std::string& dataFolder) {
    if (dataFolder.empty()) return NewNonce();  // no folder known: never beside the program
    // The folder and the name are joined as they are, so dataFolder must end with '/'.
    std::string path = dataFolder + "install-id";
    std::string stored = WithoutSpace(ReadFileText(path));
    if (IsHexValue(stored, 32)) return stored;

    // Written beside and renamed into place, so a reader never sees half a value.
    std::string value = NewNonce();
    // The random part keeps two processes starting together from writing to the same temporary
    // file.
    std::string temporary = path + "." + NewNonce() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << value << '\n';
        // Closing flushes the buffer, so a full disk shows in the test below, as does a file that
        // could not be opened.
        file.close();
        if (!file) {
            std::remove(temporary.c_str());
            return value;
        }
    }
    // If the rename fails the value still serves this run, but the next run finds no stored one
    // and makes another.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
    return value;
}

std::string ReadMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = WithoutSpace(ReadFileText(path));
        // A file that is empty or holds only white space counts as absent, and the next path is
        // tried.
        if (!id.empty()) return id;
    }
    return {};
}

std::string MachineValue(const std::string& machineId, const std::string& fallback) {
    return HmacSha256Hex(machineId.empty() ? fallback : machineId, kApplicationId);
}

std::string HmacSha256Hex(const std::string& key, const std::string& message) {
    std::unique_ptr<GHmac, decltype(&g_hmac_unref)> hmac(
        g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size()),
        g_hmac_unref);
    g_hmac_update(hmac.get(), reinterpret_cast<const guchar*>(message.data()),
                  gssize(message.size()));
    // The returned text belongs to the GHmac; it is copied into the std::string before hmac is
    // released.
    return g_hmac_get_string(hmac.get());
}
